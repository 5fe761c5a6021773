// Writes the page for opening from disk (file://), where a browser runs no
// module script and starts no worker: one HTML file with the page's scripts
// inline as one classic script, over the single-file module loaded beside
// it by a classic <script>. The calls run on the page's own thread.
//   node web/make_file_page.mjs SITE
import fs from 'node:fs';
import path from 'node:path';

const site = process.argv[2];
const read = (name) => fs.readFileSync(path.join(site, name), 'utf8');
// The ES module syntax of these files is only their import lines and the
// word export before a declaration.
const classic = (text) => text.replace(/^import .*;\n/gm, '').replace(/^export \{[^}]*\};\n/gm, '')
                               .replace(/^export /gm, '');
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
const page = read('index.html').replace('<script type="module" src="app.js"></script>',
                                        `<script src="mapgrow-single.cjs"></script>\n<script>\n${script}</script>`);
if (page === read('index.html')) throw new Error('index.html has no app.js script to replace');
fs.writeFileSync(path.join(site, 'mapgrow-file.html'), page);
