// The scripts of ui/ share no name through the page's global scope (shared_globals.mjs): each imports what it uses,
// so a script that starts reading another's global fails here. The walker's own reading of scopes is checked on
// small sources first.
import assert from 'node:assert/strict';
import {mkdirSync, mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {sharedGlobals} from './shared_globals.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, '..');

function sharedIn(files) {
  const dir = mkdtempSync(join(tmpdir(), 'qv-globals-'));
  try {
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(dirname(join(dir, name)), {recursive: true});
      writeFileSync(join(dir, name), text);
    }
    return Object.fromEntries([...sharedGlobals(dir)].map(([n, e]) => [n, [e.from, e.readers]]));
  } finally {
    rmSync(dir, {recursive: true, force: true});
  }
}

test('the walker: what is a shared global and what is not', () => {
  const cases = [
    // [case, files, shared]
    ['a top-level function read elsewhere', {'a.js': 'function f() {}', 'b.js': 'f();'}, {f: [['a.js'], ['b.js']]}],
    ['const, let, class and var alike', {'a.js': 'const A = 1; let B; class C {} var D;', 'b.js': 'A + B + new C() + D;'},
      {A: [['a.js'], ['b.js']], B: [['a.js'], ['b.js']], C: [['a.js'], ['b.js']], D: [['a.js'], ['b.js']]}],
    ['a parameter, a local and a catch name shadow it',
      {'a.js': 'const x = 1;', 'b.js': 'function g(x) { return x; } { const x = 2; x; } try {} catch (x) { x; }'}, {}],
    ['a destructured or for-of local shadows it', {'a.js': 'const x = 1;', 'b.js': 'const {x: y} = {}; for (const x of []) x;'},
      {}],
    ['a var inside a function shadows it in the whole function',
      {'a.js': 'const x = 1;', 'b.js': 'function g() { x; if (1) { var x; } }'}, {}],
    ['a read in a nested function that does not shadow it',
      {'a.js': 'const x = 1;', 'b.js': 'function g(y) { return () => x + y; }'}, {x: [['a.js'], ['b.js']]}],
    ['properties, keys and labels are no reads',
      {'a.js': 'const x = 1;', 'b.js': 'o.x; ({x: 1}); class K { x() {} } x: for (;;) break x;'}, {}],
    ['a shorthand property is a read', {'a.js': 'const x = 1;', 'b.js': '({x});'}, {x: [['a.js'], ['b.js']]}],
    ['written to window and read as a name or through window',
      {'a.js': '(() => { window.W = 1; globalThis.G = 2; })();', 'b.js': 'W; window.G;'},
      {G: [['a.js'], ['b.js']], W: [['a.js'], ['b.js']]}],
    ['written to window through Object.assign, shorthand or keyed',
      {'a.js': 'export const A = 1; Object.assign(window, {A, "B": 2}, other);', 'b.js': 'A + B;', 'c.js': 'Object.assign(o, {C: 1}); C;'},
      {A: [['a.js'], ['b.js']], B: [['a.js'], ['b.js']]}],
    ['names of an inline page script, read by another page or file',
      {'p.html': '<script src="a.js"></script><script>const P = 1; A;</script>', 'a.js': 'const A = 1; P;'},
      {A: [['a.js'], ['p.html']], P: [['p.html'], ['a.js']]}],
    ['a module\'s top-level names are its own; an import is no global',
      {'m.js': 'import {h} from "./n.js"; export const M = h;', 'n.js': 'export function h() {}', 'b.js': 'M; h;'}, {}],
    ['a script reading its own top-level name', {'a.js': 'const x = 1; x;', 'b.js': 'const x = 2; x;'}, {}],
    ['tests and benchmarks are not page scripts', {'a.js': 'const x = 1;', 'tests/t.mjs': 'x;', 'bench/b.mjs': 'x;'}, {}],
  ];
  for (const [name, files, want] of cases) assert.deepEqual(sharedIn(files), want, name);
});

test('the scripts of ui/ share no globals', () => {
  const found = Object.fromEntries([...sharedGlobals(ui)].map(([n, e]) => [n, {from: e.from, readers: e.readers}]));
  assert.deepEqual(found, {}, 'globals shared (import them instead)');
});
