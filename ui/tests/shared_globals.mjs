// The top-level names that the scripts of ui/ share through the page's global scope: a name declared at the top of
// one script (or written to window / globalThis there) and read by another as a free name, not through an import.
// Each script file, and the inline scripts of each page together, count as one source; the tests, benchmarks and the
// old-TV generator are not page scripts.
//
//   sharedGlobals(ui) -> Map name -> {from: [sources declaring it], readers: [sources reading it]}
import * as acorn from 'acorn';
import {readFileSync, readdirSync, statSync} from 'node:fs';
import {join, relative} from 'node:path';

const SKIP = new Set(['tests', 'bench', 'legacy', 'node_modules']);

function filesUnder(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) {
      if (!SKIP.has(name)) filesUnder(p, out);
    } else if (/\.(m?js|html)$/.test(name)) {
      out.push(p);
    }
  }
  return out;
}

// The scripts of one file: its text for a script, its inline scripts for a page.
function scriptsOf(file) {
  const text = readFileSync(file, 'utf8');
  if (!file.endsWith('.html')) return [{code: text, module: file.endsWith('.mjs') || /^\s*(import|export)\s/m.test(text)}];
  return [...text.matchAll(/<script(\s[^>]*)?>([\s\S]*?)<\/script>/g)]
    .filter((m) => !/\ssrc=/.test(m[1] || ''))
    .map((m) => ({code: m[2], module: /type=["']?module/.test(m[1] || '')}));
}

// The names a pattern binds.
function bound(p, out) {
  if (!p) return out;
  if (p.type === 'Identifier') out.push(p.name);
  else if (p.type === 'ObjectPattern') p.properties.forEach((q) => bound(q.type === 'RestElement' ? q.argument : q.value, out));
  else if (p.type === 'ArrayPattern') p.elements.forEach((q) => bound(q, out));
  else if (p.type === 'AssignmentPattern') bound(p.left, out);
  else if (p.type === 'RestElement') bound(p.argument, out);
  return out;
}

const isFunction = (n) => /^(FunctionDeclaration|FunctionExpression|ArrowFunctionExpression)$/.test(n.type);

// The var declarations of a function body, not those of functions inside it.
function varsOf(node, out) {
  if (!node || typeof node.type !== 'string') return out;
  if (node.type === 'VariableDeclaration' && node.kind === 'var') node.declarations.forEach((d) => bound(d.id, out));
  for (const [k, v] of Object.entries(node)) {
    if (k === 'loc' || !v || typeof v !== 'object') continue;
    for (const c of Array.isArray(v) ? v : [v]) if (c && typeof c.type === 'string' && !isFunction(c)) varsOf(c, out);
  }
  return out;
}

// The names a statement list declares in its own block.
function lexicalOf(statements) {
  const out = [];
  for (const s of statements) {
    const d = s.type === 'ExportNamedDeclaration' || s.type === 'ExportDefaultDeclaration' ? s.declaration : s;
    if (!d) continue;
    if (d.type === 'VariableDeclaration' && d.kind !== 'var') d.declarations.forEach((x) => bound(x.id, out));
    else if ((d.type === 'FunctionDeclaration' || d.type === 'ClassDeclaration') && d.id) out.push(d.id.name);
    else if (d.type === 'ImportDeclaration') d.specifiers.forEach((x) => out.push(x.local.name));
  }
  return out;
}

// One source's top-level names and the free names it reads.
function analyse(scripts) {
  const top = new Set();
  const free = new Set();
  for (const {code, module} of scripts) {
    const ast = acorn.parse(code, {ecmaVersion: 'latest', sourceType: module ? 'module' : 'script'});
    const globalScope = new Set([...lexicalOf(ast.body), ...varsOf(ast, [])]);
    if (!module) globalScope.forEach((n) => top.add(n));
    const resolved = (name, scopes) => scopes.some((s) => s.has(name));
    const visit = (node, scopes, parent, key) => {
      if (!node || typeof node.type !== 'string') return;
      // Written to the page's global object (one name, or the named properties of Object.assign's sources): a
      // top-level name as well.
      const isGlobalObject = (n) => n.type === 'Identifier' && /^(window|globalThis|self)$/.test(n.name);
      if (node.type === 'AssignmentExpression' && node.left.type === 'MemberExpression' && !node.left.computed &&
          isGlobalObject(node.left.object)) {
        top.add(node.left.property.name);
      }
      if (node.type === 'CallExpression' && node.callee.type === 'MemberExpression' && !node.callee.computed &&
          node.callee.object.type === 'Identifier' && node.callee.object.name === 'Object' &&
          node.callee.property.name === 'assign' && node.arguments.length && isGlobalObject(node.arguments[0])) {
        for (const src of node.arguments.slice(1)) {
          if (src.type !== 'ObjectExpression') continue;
          for (const p of src.properties) {
            if (p.type === 'Property' && !p.computed) top.add(p.key.type === 'Identifier' ? p.key.name : String(p.key.value));
          }
        }
      }
      if (node.type === 'MemberExpression' && !node.computed && node.object.type === 'Identifier' &&
          /^(window|globalThis|self)$/.test(node.object.name) && !resolved(node.object.name, scopes)) {
        free.add(node.property.name);
      }
      if (node.type === 'Identifier') {
        const skip = (parent.type === 'MemberExpression' && key === 'property' && !parent.computed) ||
          ((parent.type === 'Property' || parent.type === 'MethodDefinition' || parent.type === 'PropertyDefinition') &&
           key === 'key' && !parent.computed) ||
          /^(LabeledStatement|BreakStatement|ContinueStatement)$/.test(parent.type) ||
          /^(ExportSpecifier|ImportSpecifier|ImportDefaultSpecifier|ImportNamespaceSpecifier)$/.test(parent.type);
        if (!skip && !resolved(node.name, scopes)) free.add(node.name);
        return;
      }
      let inner = scopes;
      if (isFunction(node)) {
        const own = new Set([...node.params.flatMap((p) => bound(p, [])), ...varsOf(node.body, [])]);
        if (node.type === 'FunctionExpression' && node.id) own.add(node.id.name);
        if (node.arguments === undefined) own.add('arguments');
        inner = [...scopes, own];
      } else if (node.type === 'ClassExpression' && node.id) {
        inner = [...scopes, new Set([node.id.name])];
      } else if (node.type === 'BlockStatement' || node.type === 'StaticBlock') {
        inner = [...scopes, new Set(lexicalOf(node.body))];
      } else if (node.type === 'SwitchStatement') {
        inner = [...scopes, new Set(lexicalOf(node.cases.flatMap((c) => c.consequent)))];
      } else if (/^For(In|Of)?Statement$/.test(node.type)) {
        const d = node.type === 'ForStatement' ? node.init : node.left;
        inner = [...scopes, new Set(d && d.type === 'VariableDeclaration' ? d.declarations.flatMap((x) => bound(x.id, [])) : [])];
      } else if (node.type === 'CatchClause') {
        inner = [...scopes, new Set(bound(node.param, []))];
      }
      for (const [k, v] of Object.entries(node)) {
        if (k === 'loc' || !v || typeof v !== 'object') continue;
        // A declaration's own name is no read.
        if ((k === 'id' && /Declarat|Function|Class/.test(node.type)) || (k === 'params' && isFunction(node))) {
          for (const p of Array.isArray(v) ? v : [v]) if (p && p.type !== 'Identifier') visit(p, inner, node, k);
          continue;
        }
        for (const c of Array.isArray(v) ? v : [v]) visit(c, inner, node, k);
      }
    };
    const program = new Set([...globalScope, 'arguments']);
    for (const s of ast.body) visit(s, [program], ast, 'body');
    // Names a page's inline scripts declare are seen by its later inline scripts: the page is one source.
  }
  return {top, free};
}

export function sharedGlobals(ui) {
  const sources = filesUnder(ui).map((f) => ({name: relative(ui, f), ...analyse(scriptsOf(f))}));
  const shared = new Map();
  for (const a of sources) {
    for (const n of a.top) {
      const readers = sources.filter((b) => b !== a && b.free.has(n) && !b.top.has(n)).map((b) => b.name);
      if (!readers.length) continue;
      const e = shared.get(n) || {from: [], readers: new Set()};
      e.from.push(a.name);
      readers.forEach((r) => e.readers.add(r));
      shared.set(n, e);
    }
  }
  for (const e of shared.values()) e.readers = [...e.readers].sort();
  return new Map([...shared].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
}
