// Writes the page for opening from disk (file://), where a browser runs no
// module script and starts no worker: one HTML file that carries everything
// inline, the page's libraries (libs.js), the single-file module
// (mapgrow-single.cjs, the .wasm inside) and the page's scripts as one
// classic script. The calls run on the page's own thread.
//   node web/make_file_page.mjs SITE
import fs from 'node:fs';
import path from 'node:path';

const site = process.argv[2];
const read = (name) => fs.readFileSync(path.join(site, name), 'utf8');
// The ES module syntax of these files is only their import lines and the
// word export before a declaration.
const classic = (text) => text.replace(/^import .*;\n/gm, '').replace(/^export \{[^}]*\};\n/gm, '')
                               .replace(/^export /gm, '');
// A script's text inside <script>: no "</script" may end it early ("<\/" is
// the same text to the script).
const inline = (text) => `<script>\n${text.replace(/<\/(script)/gi, '<\\/$1')}\n</script>`;
const glue = `
async function createEditor() {
  const editor = makeEditor(await createMapgrowModule());
  const calls = {};
  // The page hands over its files as they are; here they are read first.
  const read = (arg) => (arg instanceof Blob ? arg.arrayBuffer().then((bytes) => new Uint8Array(bytes)) : arg);
  for (const method of Object.keys(editor)) {
    calls[method] = async (...args) => editor[method](...await Promise.all(args.map(read)));
  }
  return calls;
}
`;
const script = `(async () => {\n${classic(read('editor_core.js'))}${glue}${classic(read('app.js'))}})();\n`;
const index = read('index.html');
const replaced = [['<script src="libs.js"></script>', inline(read('libs.js'))],
                  ['<script type="module" src="app.js"></script>', `${inline(read('mapgrow-single.cjs'))}\n${inline(script)}`]];
let page = index;
for (const [tag, text] of replaced) {
  if (!page.includes(tag)) throw new Error(`index.html has no ${tag}`);
  // A function, so that no "$" in the text is read as a pattern.
  page = page.replace(tag, () => text);
}
fs.writeFileSync(path.join(site, 'mapgrow-file.html'), page);
