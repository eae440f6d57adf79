// The scripts of ui/ share no name through the page's global scope (shared_globals.mjs): each imports what it uses,
// so a script that starts reading another's global fails here. The module files keep their names at their top level,
// with no function called on the spot around them, and import one another without a circle (module_graph.mjs). The
// walkers' own readings are checked on small sources first. The page tests feed the pages the native side's own
// messages (messages.mjs), never an event object written by hand.
import assert from 'node:assert/strict';
import {mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join} from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {handWrittenEvents, handWrittenReplies, repliedCommands} from './messages.mjs';
import {importCircles, topLevelCalls} from './module_graph.mjs';
import {sharedGlobals} from './shared_globals.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, '..');

// What `read` gives for a folder of these files.
function readIn(files, read) {
  const dir = mkdtempSync(join(tmpdir(), 'qv-globals-'));
  try {
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(dirname(join(dir, name)), {recursive: true});
      writeFileSync(join(dir, name), text);
    }
    return read(dir);
  } finally {
    rmSync(dir, {recursive: true, force: true});
  }
}

const sharedIn = (files) =>
  readIn(files, (dir) => Object.fromEntries([...sharedGlobals(dir)].map(([n, e]) => [n, [e.from, e.readers]])));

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

test('the module walkers: a call on the spot at the top, and a circle of imports', () => {
  const calls = [
    // [case, source, lines found]
    ['an arrow called at once', '(() => {\n  f();\n})();', [1]],
    ['a named object made by one', 'const A = (() => ({a: 1}))();', [1]],
    ['exported names taken from one', 'export const {a, b} = (function () {\n  return {a: 1, b: 2};\n})();', [1]],
    ['through !, void, call and apply', '!function () {}();\nvoid (() => 1)();\n(function () {}).call(this);', [1, 2, 3]],
    ['an exported default made by one', 'export default (() => 1)();', [1]],
    ['plain declarations, calls and exports', 'export function f() {}\nconst g = () => 1;\nf();\ng();\n' +
      'export const h = f(() => 1);\nwindow.x = (() => 2);\nif (g()) (() => 3);', []],
    ['one inside a function is its own', 'export function f() {\n  (() => 1)();\n}', []],
  ];
  for (const [name, source, lines] of calls) {
    assert.deepEqual(readIn({'a.js': source}, topLevelCalls), lines.map((line) => ({file: 'a.js', line})), name);
  }
  assert.deepEqual(readIn({'a.js': '(() => 1)();', 'tests/t.mjs': '(() => 1)();', 'p.html': '<script>(() => 1)();</script>'},
    topLevelCalls), [{file: 'a.js', line: 1}], 'only module files, not tests or pages');
  const circles = [
    // [case, files, circles]
    ['none', {'a.js': 'import {b} from "./b.js";', 'b.js': 'import {c} from "./c.js";', 'c.js': ''}, []],
    ['two modules', {'a.js': 'import {b} from "./b.js";', 'b.js': 'import "./a.js";'}, [['a.js', 'b.js']]],
    ['three, one of them below, and a re-export', {'a.js': 'import {b} from "./b.js"; import "./d.js";',
      'b.js': 'export {c} from "./c.js";', 'c.js': 'export * from "./a.js";', 'd.js': ''}, [['a.js', 'b.js', 'c.js']]],
    ['a module importing itself', {'a.js': 'import * as me from "./a.js";'}, [['a.js']]],
    ['into a folder and back', {'a.js': 'import "./m/b.js";', 'm/b.js': 'import "../a.js";'}, [['a.js', 'm/b.js']]],
    ['a dynamic import is no circle', {'a.js': 'import "./b.js";', 'b.js': 'import("./a.js");'}, []],
  ];
  for (const [name, files, want] of circles) assert.deepEqual(readIn(files, importCircles), want, name);
});

test('the modules of ui/: no function called on the spot at their top, no circle of imports', () => {
  assert.deepEqual(topLevelCalls(ui), [], 'functions called on the spot at a module\'s top (its names are its own)');
  assert.deepEqual(importCircles(ui), [], 'import circles');
});

test('the page tests write no event by hand: each comes from the native side (messages.mjs)', () => {
  const cases = [
    // [case, source, lines found]
    ['an object to the page\'s emit', "page.evaluate(() => __qvEmit('frame', {live: true}));", [1]],
    ['an array, in double quotes', '__qvEmit("phone", [1]);', [1]],
    ['an object through the host', "await host.emit('main', 'ps5', {...IN, volume: 90});", [1]],
    ['a shown line', 'await host.command(`shown subtitles ${JSON.stringify({area: "subtitles"})}`);', [1]],
    ['a phone view and a chat message to the drawing library',
      "AS.renderPhone(root, {screen: [0.2, 0.25, 0.1, 0.5], pieces: []});\nAS.renderChat(root, {rect: [0, 0, 1, 1], ar: 'x'});", [1, 2]],
    ['a read phone view, in place or through a helper',
      "AS.renderPhoneRead(root, {screen: [0.6, 0.3, 0.2, 0.5], read: {items: []}});\nAS.renderPhone(root, P([{k: 'msg', text: 'x'}]));", [1, 2]],
    ['a download answer of the map', "open({dl: (name) => (name === 'dl/state' ? state : {ok: true})});", [1]],
    ['native messages and plain values',
      "__qvEmit('translation', ev.line);\nhost.emit('main', 'ps5', message('ps5', {volume: 90}));\n" +
      "host.emit('main', 'snap-hotkey', true);\nhost.command(`shown a ${JSON.stringify(message('translation'))}`);\n" +
      "AS.renderPhone(root, V.first);\nAS.renderPhone(root, null);\nAS.renderPhoneRead(root, view);\nAS.renderPhoneRead(root, at(V.read));\nAS.renderChat(root, said);\nopen({dl: (name) => (name === 'dl/state' ? state : served(name))});", []],
  ];
  for (const [name, source, lines] of cases) assert.deepEqual(handWrittenEvents(source).map(([l]) => l), lines, name);
  const found = [];
  for (const dir of [here, join(ui, '..', 'app', 'tests', 'page_host'), join(ui, '..', 'app', 'tests', 'tesmir_map', 'page')]) {
    for (const f of readdirSync(dir).filter((n) => n.endsWith('.mjs') && n !== 'globals.test.mjs')) {
      for (const [line, text] of handWrittenEvents(readFileSync(join(dir, f), 'utf8'))) found.push(`${f}:${line}: ${text}`);
    }
  }
  assert.deepEqual(found, [], 'events written by hand (take them from message() of messages.mjs)');
});

test('the page tests write no command reply by hand where the native side writes one (reply() of messages.mjs)', () => {
  const cmds = ['lan_info', 'find_tvs'];
  const cases = [
    // [case, source, lines found]
    ['an answer in the page', "window.__fail.lan_info = () => ({url: 'x', qr: '', error: null});", [1]],
    ['in brackets, a list', "window.__fail['find_tvs'] = (a) => [{id: 'c'}];", [1]],
    ['a value to answer with', "window.__answer.lan_info = {url: 'x'};\nwindow.__answers['find_tvs'] = [{id: 'c'}];", [1, 2]],
    ['in an answers table', "open({}, {list_tvs: [], lan_info: {url: 'x'},\n  find_tvs: [{id: 'c'}]});", [1, 2]],
    ['to an answer helper', "await answer(page, 'lan_info', {url: 'x'});\nawait answer(page, 'find_tvs', reply('find_tvs'));\n" +
      "await answer(page, 'lan_info', {refuse: 'down'});", [1]],
    ['a held answer let go with one', "window.__release.lan_info({url: 'x'});\nwindow.__release['find_tvs']([{id: 'c'}]);", [1, 2]],
    ['to a helper of one command', "await answer({url: 'x'});\nawait answer([{id: 'c'}]);", [1, 2]],
    ['holds, refusals and helpers of others',
      "window.__answers.lan_info = {hold: true};\nwindow.__answers['find_tvs'] = {error: 'no network'};\n" +
      "window.__release.lan_info({error: 'down'});\nwindow.__release.find_tvs(reply('find_tvs'));\n" +
      "await srv.answer({status: 204});\nawait answer(reply('lan_info'));", []],
    ['native replies, refusals, empty lists, other commands',
      "window.__fail.lan_info = () => r;\nopen({}, {lan_info: reply('lan_info'), find_tvs: [], list_tvs: [{id: 'a'}]});\n" +
      "window.__fail.find_tvs = () => Promise.reject('no network');\nwindow.__fail.lan_info = () => {\n  return r;\n};\nopen({}, {lan_info: {refuse: 'down'}});", []],
  ];
  for (const [name, source, lines] of cases) assert.deepEqual(handWrittenReplies(source, cmds).map(([l]) => l), lines, name);
  const hooks = "panelHooks.perf({read: {avg: 1, max: 2}, minutes: 7});\npanelHooks.perf(perf.some);\n" +
    "panelHooks.perf(undefined, 'no figures');\npanelHooks.memory({entries: 3});";
  assert.deepEqual(handWrittenReplies(hooks, ['perf_status']).map(([l]) => l), [1], 'the timings handed to their panel hook');
  assert.deepEqual(handWrittenReplies(hooks, ['memory_status']).map(([l]) => l), [4], 'the memory figures handed to their panel hook');
  assert.deepEqual(handWrittenReplies(hooks, cmds), [], 'a hook of a command not asked about');
  const commands = repliedCommands();
  for (const c of ['lan_info', 'tesmir_native', 'tesmir_login', 'tesmir_min', 'tesmir_update_check', 'tesmir_update_install',
    'tesmir_update_progress', 'tesmir_update_status']) assert.ok(commands.includes(c), `${c}: ${commands.join(' ')}`);
  const found = [];
  for (const f of readdirSync(here).filter((n) => n.endsWith('.mjs') && n !== 'globals.test.mjs')) {
    for (const [line, text] of handWrittenReplies(readFileSync(join(here, f), 'utf8'), commands)) found.push(`${f}:${line}: ${text}`);
  }
  assert.deepEqual(found, [], 'command replies written by hand (take them from reply() of messages.mjs)');
});
