// Minifies one ES module for the web assets with terser (npm), keeping its licence comments (@preserve, @license).
// The map page's Leaflet goes through it: Leaflet ships its module build only as source (about 415 KiB), and
// minified it is about the size of Leaflet's own minified classic build.
//
//   node core/src/web_assets/minify_module.mjs <module> <out file>
import {mkdirSync, readFileSync, writeFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const {minify} = createRequire(join(root, 'package.json'))('terser');

// The minified text of a module's source.
export async function minifyModule(source) {
  const {code} = await minify(source, {module: true, compress: true, mangle: true, format: {comments: /@preserve|@license/}});
  return code;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const [input, output] = process.argv.slice(2);
  if (!input || !output) {
    console.error('usage: node minify_module.mjs <module> <out file>');
    process.exit(2);
  }
  const code = await minifyModule(readFileSync(input, 'utf8'));
  mkdirSync(dirname(output), {recursive: true});
  writeFileSync(output, code);
}
