// The shape of the module files of ui/ (the page scripts of shared_globals.mjs that are files, not a page's inline
// scripts): a module's own scope holds its names, so its top level is plain declarations, statements and exports,
// never one function expression called on the spot around the whole; and the modules import one another without a
// circle, so each one's imports have run before its own body.
//
//   topLevelCalls(ui)  -> [{file, line}]: each statement at a module's top level that calls a function expression
//                         (`(() => {…})()`, `const X = (function () {…})()`, `export const {…} = (() => {…})()`)
//   importCircles(ui)  -> [[file, …]]: the modules of each circle of static imports (`import … from`,
//                         `export … from`), each circle sorted, the circles in the order of their first file
import * as acorn from 'acorn';
import {existsSync, readFileSync, readdirSync, statSync} from 'node:fs';
import {dirname, join, relative, resolve} from 'node:path';

const SKIP = new Set(['tests', 'bench', 'legacy', 'node_modules']);

function modulesUnder(dir, out = []) {
  for (const name of readdirSync(dir).sort()) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) {
      if (!SKIP.has(name)) modulesUnder(p, out);
    } else if (/\.m?js$/.test(name)) {
      out.push(p);
    }
  }
  return out;
}

const parse = (file) => acorn.parse(readFileSync(file, 'utf8'), {ecmaVersion: 'latest', sourceType: 'module', locations: true});

const isFunction = (n) => n && (n.type === 'FunctionExpression' || n.type === 'ArrowFunctionExpression');

// A call of a function expression, also through `!`, `void`, a comma or an `await`.
function calledOnTheSpot(e) {
  if (!e) return false;
  if (e.type === 'UnaryExpression' || e.type === 'AwaitExpression') return calledOnTheSpot(e.argument);
  if (e.type === 'SequenceExpression') return e.expressions.some(calledOnTheSpot);
  if (e.type === 'ChainExpression') return calledOnTheSpot(e.expression);
  if (e.type !== 'CallExpression') return false;
  const callee = e.callee.type === 'MemberExpression' && !e.callee.computed &&
      /^(call|apply)$/.test(e.callee.property.name) ? e.callee.object : e.callee;
  return isFunction(callee);
}

export function topLevelCalls(ui) {
  const found = [];
  for (const file of modulesUnder(ui)) {
    for (const s of parse(file).body) {
      const d = /^Export(Named|Default)Declaration$/.test(s.type) ? s.declaration : s;
      if (!d) continue;
      const exprs = d.type === 'ExpressionStatement' ? [d.expression] :
        d.type === 'VariableDeclaration' ? d.declarations.map((x) => x.init) : isFunction(d) ? [] : [d];
      if (exprs.some(calledOnTheSpot)) found.push({file: relative(ui, file), line: s.loc.start.line});
    }
  }
  return found;
}

// The files a module imports statically, as paths under ui/ (imports of anything else left out).
function importsOf(ui, file) {
  const out = [];
  for (const s of parse(file).body) {
    if (!/^(ImportDeclaration|ExportNamedDeclaration|ExportAllDeclaration)$/.test(s.type) || !s.source) continue;
    const spec = s.source.value;
    if (!spec.startsWith('.')) continue;
    const target = resolve(dirname(file), spec);
    if (existsSync(target)) out.push(relative(ui, target));
  }
  return out;
}

export function importCircles(ui) {
  const graph = new Map(modulesUnder(ui).map((f) => [relative(ui, f), importsOf(ui, f)]));
  // Tarjan's strongly connected components; a circle is a component of more than one module, or one that imports
  // itself.
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const circles = [];
  let next = 0;
  const visit = (v) => {
    index.set(v, next);
    low.set(v, next++);
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) || []) {
      if (!graph.has(w)) continue;
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v), index.get(w)));
      }
    }
    if (low.get(v) !== index.get(v)) return;
    const part = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      part.push(w);
    } while (w !== v);
    if (part.length > 1 || graph.get(v).includes(v)) circles.push(part.sort());
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  return circles.sort((a, b) => (a[0] < b[0] ? -1 : 1));
}
