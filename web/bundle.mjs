// Bundles the page's libraries (web/libs.js: three.js, its orbit controls,
// d3-zoom) into one minified classic script, SITE/libs.js, with the pinned
// esbuild of web/package-lock.json.
//   node web/bundle.mjs SITE
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {build} from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));
await build({
  entryPoints: [path.join(here, 'libs.js')],
  outfile: path.join(process.argv[2], 'libs.js'),
  bundle: true,
  minify: true,
  format: 'iife',
  target: 'es2020',
  legalComments: 'eof',
  logLevel: 'warning',
});
