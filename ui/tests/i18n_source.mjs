// The interface language's modules as the Node checks read them, without a page: the language list and the message
// patterns of i18n.js, and the dictionary of an i18n/<code>.js (a module whose one statement is the default export of
// an object literal). Both are taken from the files' syntax trees; only the literals themselves are evaluated.
//
//   i18nLists(ui)          -> {UI_LANGS, MSGS} of ui/i18n.js
//   readDictionary(file)   -> {dict} or {problem: what is wrong with the file's shape}
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import vm from 'node:vm';

const require = createRequire(import.meta.url);
const acorn = require('acorn');

const parse = (code) => acorn.parse(code, { ecmaVersion: 'latest', sourceType: 'module' });
const evaluate = (code, node) => vm.runInNewContext('(' + code.slice(node.start, node.end) + ')');

// The initial values of the variables of these names, wherever they are declared in the tree.
function initialValues(code, names) {
  const out = {};
  const walk = (node) => {
    if (!node || typeof node.type !== 'string') return;
    if (node.type === 'VariableDeclarator' && node.id.type === 'Identifier' && names.includes(node.id.name) && node.init) {
      out[node.id.name] = evaluate(code, node.init);
    }
    for (const [k, v] of Object.entries(node)) {
      if (k !== 'loc' && v && typeof v === 'object') (Array.isArray(v) ? v : [v]).forEach(walk);
    }
  };
  walk(parse(code));
  return out;
}

export function i18nLists(ui) {
  const lists = initialValues(readFileSync(join(ui, 'i18n.js'), 'utf8'), ['UI_LANGS', 'MSGS']);
  for (const name of ['UI_LANGS', 'MSGS']) if (!Array.isArray(lists[name])) throw new Error(`i18n.js: no ${name} list`);
  return lists;
}

export function readDictionary(file) {
  const code = readFileSync(file, 'utf8');
  let ast;
  try {
    ast = parse(code);
  } catch (e) {
    return { problem: e.message };
  }
  const [first] = ast.body;
  if (ast.body.length !== 1 || first.type !== 'ExportDefaultDeclaration' || first.declaration.type !== 'ObjectExpression') {
    return { problem: 'is not one default export of an object literal' };
  }
  return { dict: evaluate(code, first.declaration) };
}
