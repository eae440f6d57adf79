// The native side's own messages for the page tests: one sample of each event, written by the program's serialisers
// when the page-test host is built (app/tests/page_host/messages.h, native_messages.json beside the host). A test takes
// a sample and may change its values, never its form: `message(name, changes)` refuses a field the sample lacks, and a
// value of another kind than the sample's (text for a number, an object for a pair, a value for null, an array element
// unlike every element of the sample's array; a field may take the form it has in another sample of the same event).
// The host's `emit` sends only such messages (harness.mjs), and `ui.globals` refuses an event object written in a page
// test.
import {readFileSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const fixture = (name) => JSON.parse(readFileSync(join(here, name), 'utf8'));

let samples = null;
function all() {
  if (samples) return samples;
  const host = process.env.QV_PAGE_HOST;
  if (!host) throw new Error('QV_PAGE_HOST is not set: the native messages lie beside the page-test host');
  samples = JSON.parse(readFileSync(join(dirname(host), 'native_messages.json'), 'utf8'));
  // The game pages and help boxes that the engine's own writers put in these files (the screens and helpbox tests
  // hold the files to the writers' output): "screen" and "buttons" are game page layouts, "help" a help view.
  const layouts = fixture('screen_layouts.json');
  for (const [k, v] of Object.entries(layouts)) samples['screen:' + k] = v;
  for (const [k, v] of Object.entries(layouts)) samples['buttons:' + k] = v;
  samples.buttons = layouts.row;
  fixture('help_views.json').forEach((v, i) => (samples['help:' + i] = v));
  // The engine takes a game page, its buttons, the help box and the phone down by sending null (the screen clear, the
  // help view's withdrawal, the buttons step, the phone step).
  for (const e of ['screen', 'buttons', 'help', 'phone']) samples[e + ':none'] = null;
  return samples;
}

// The messages made here, so that the host's emit can tell them from hand-written ones.
const made = new WeakMap();  // message -> its event's name

// The event's name: "translation:error" → "translation"; a command's reply keeps the command: "reply:lan_info:failed"
// → "reply:lan_info", and an answer of the map window's scheme its route: "tsmap:dl/state:done" → "tsmap:dl/state".
export const eventOf = (name) => name.split(':').slice(0, /^(reply|tsmap):/.test(name) ? 2 : 1).join(':');

// Objects keyed by ids (areas, games, page switches) rather than records of named fields: their members take the form
// of any member of the sample's map.
const MAP = /\.(areas|shown|covers|more|pages|area_fx|switches)$/;
// Fields that hold another event's value (the live view holds the game page, phone, help box and buttons shown).
const HELD = /^(live-view|obs-state)\.(screen|phone|help|buttons)$/;
const heldForms = (path) => {
  const m = HELD.exec(path);
  return m ? Object.entries(all()).filter(([n]) => eventOf(n) === m[2]).map(([, v]) => v) : [];
};
// A game page switch's name and description: texts by language; a refused sign-in step's error lines: texts by field.
const LANGS = /^reply:page_options\.options\[\d+\]\.(name|about)$/;
const FIELD_ERRORS = /^reply:tesmir_native(:[\w:]+)?\.fields$/;
const isMap = (path, model) => kind(model) === 'object' && (MAP.test(path) || LANGS.test(path) || FIELD_ERRORS.test(path));
const members = (map, path) => {
  const forms = Object.values(map);
  // A live view's shown lines are "translation" events, its covers those of "cover".
  const events = Object.entries(all());
  if (/^(live-view|obs-state)\.shown$/.test(path)) forms.push(...events.filter(([n]) => eventOf(n) === 'translation').map(([, v]) => v));
  if (/^(live-view|obs-state)\.covers$/.test(path)) forms.push(...events.filter(([n]) => eventOf(n) === 'cover' && n !== 'cover:down').map(([, v]) => v.cover));
  if (!forms.length) throw new Error(`${path}: the native sample's map is empty (give it a member in messages.cpp)`);
  return forms;
};

const kind = (v) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);

// Throws unless `v` has the form of `model`: the same kind; an object with the model's fields exactly (none missing,
// none more), each of its form; an array whose every element has the form of one of the model's elements.
function conform(v, model, path) {
  if (kind(v) !== kind(model)) throw new Error(`${path}: ${kind(v)} where the native side writes ${kind(model)}`);
  if (Array.isArray(model)) {
    v.forEach((e, i) => {
      const errors = [];
      for (const m of model) {
        try {
          conform(e, m, `${path}[${i}]`);
          return;
        } catch (err) {
          errors.push(err.message);
        }
      }
      throw new Error(model.length ? errors[0] : `${path}[${i}]: the native sample's array is empty`);
    });
  } else if (isMap(path, model)) {
    for (const [k, e] of Object.entries(v)) conformAny(e, members(model, path), `${path}.${k}`);
  } else if (kind(model) === 'object') {
    for (const k of Object.keys(v)) if (!(k in model)) throw new Error(`${path}.${k}: the native side writes no such field`);
    for (const k of Object.keys(model)) {
      if (!(k in v)) throw new Error(`${path}.${k}: missing, where the native side always writes it`);
      conform(v[k], model[k], `${path}.${k}`);
    }
  }
}

// The forms a field takes in the samples of one event (`forms`: the event's samples, or their values of one field).
const fieldOf = (forms, k) => forms.filter((f) => kind(f) === 'object' && k in f).map((f) => f[k]);

// Throws unless `v` has the form of one of `models`; an array's elements may take the form of an element of any of
// the models' arrays.
function conformAny(v, models, path) {
  if (Array.isArray(v)) {
    const arrays = models.filter(Array.isArray);
    if (arrays.length > 1) models = [arrays.flat(), ...models.filter((m) => !Array.isArray(m))];
  }
  const records = models.filter((m) => kind(m) === 'object');
  if (kind(v) === 'object' && records.length > 1 && !isMap(path, records[0])) {
    // A record: each field in the form it has in one of the models; a field every model has is never missing.
    for (const [k, e] of Object.entries(v)) conformAny(e, fieldOf(records, k), `${path}.${k}`);
    for (const k of Object.keys(records[0])) {
      if (records.every((m) => k in m) && !(k in v)) throw new Error(`${path}.${k}: missing, where the native side always writes it`);
    }
    return;
  }
  let first = null;
  for (const m of models) {
    try {
      conform(v, m, path);
      return;
    } catch (err) {
      if (!first || kind(m) === kind(v)) first = err;  // the error against a model of the same kind says the most
    }
  }
  throw first ?? new Error(`${path}: the native side writes no such field`);
}

// `model` with `changes` put in: an object change goes into the object field by field, any other value (and a map)
// replaces the field. A field may take the form it has in any of the event's samples (`forms`): a console's volume, its pending
// PIN as true while another sample has none (null).
function merged(model, changes, forms, path) {
  if (kind(changes) !== 'object' || kind(model) !== 'object') {
    conformAny(changes, forms, path);
    return structuredClone(changes);
  }
  if (isMap(path, model)) {
    conform(changes, model, path);  // a map is given whole
    return structuredClone(changes);
  }
  const out = structuredClone(model);
  for (const [k, v] of Object.entries(changes)) {
    const alike = [...fieldOf(forms, k), ...heldForms(`${path}.${k}`)];
    if (!alike.length) throw new Error(`${path}.${k}: the native side writes no such field`);
    out[k] = k in model && kind(v) === 'object' && kind(model[k]) === 'object' ?
      merged(model[k], v, alike.filter((f) => kind(f) === 'object'), `${path}.${k}`) : merged(undefined, v, alike, `${path}.${k}`);
  }
  return out;
}

// The native message `name` ("translation", "ps5:linked", …; the names are the keys of native_messages.json), with
// `changes` put in. Each call gives a fresh copy.
export function message(name, changes) {
  const s = all();
  if (!(name in s)) throw new Error(`no native message "${name}" (app/tests/page_host/messages.cpp makes them)`);
  const forms = Object.entries(s).filter(([n]) => eventOf(n) === eventOf(name)).map(([, v]) => v);
  const v = changes === undefined ? structuredClone(s[name]) : merged(s[name], changes, [s[name], ...forms], name);
  if (v !== null && typeof v === 'object') made.set(v, eventOf(name));
  return v;
}

// The segments of a line as the native side writes them: [text, tag or null] pairs, from texts (untagged) or
// [text, tag] pairs; each checked against the sample's segments.
export function segments(...parts) {
  const model = all()['translation:styled'].segments;
  const out = parts.map((p) => (Array.isArray(p) ? [p[0], p[1] ?? null] : [p, null]));
  conform(out, model, 'segments');
  return out;
}

// Throws unless `payload` may be sent as the event `event`: a message made here for that event, or a plain value
// (text, number, true or false, null) of the kind one of the event's samples has.
export function checkEvent(event, payload) {
  const forms = Object.entries(all()).filter(([n]) => eventOf(n) === event).map(([, v]) => v);
  if (!forms.length) throw new Error(`no native message for the event "${event}" (app/tests/page_host/messages.cpp)`);
  if (payload !== null && typeof payload === 'object') {
    if (made.get(payload) !== event) throw new Error(`a hand-written "${event}" event: take it from message() (ui/tests/messages.mjs)`);
    return;
  }
  if (!forms.some((f) => kind(f) === kind(payload))) {
    throw new Error(`"${event}": ${kind(payload)} where the native side sends ${forms.map(kind).join(' or ')}`);
  }
}

// The events a test file writes by hand: an object or array literal handed to the page's `__qvEmit`, to the host's
// `emit`, or to the host's `shown` line (a line event the TV and stream-recording pages draw), a phone view or a chat
// message handed to the drawing library's `renderPhone`, `renderPhoneRead` or `renderChat` (written in place or
// through a helper that takes the literal), and an answer of the map server's download routes given by the map
// fixture's `dl` service. [line, text] each.
const WRITTEN = [
  /__qvEmit\(\s*(['"`])[^'"`]*\1\s*,\s*[{[]/,
  /\.emit\(\s*[^,()]+,\s*(['"`])[^'"`]*\1\s*,\s*[{[]/,
  /`shown \S+ \$\{JSON\.stringify\(\s*[{[]/,
  /\brender(?:Phone(?:Read)?|Chat)\(\s*[^,()]+,\s*(?:\w+\(\s*)?[{[]/,
  /\bdl:\s*(?:\([^)]*\)|\w+)\s*=>.*\{\s*\w+\s*:/,
];
export function handWrittenEvents(text) {
  const out = [];
  text.split('\n').forEach((l, i) => {
    if (WRITTEN.some((re) => re.test(l))) out.push([i + 1, l.trim()]);
  });
  return out;
}

// The commands whose reply is an event's value (the console panels' status): command -> event.
const EVENT_REPLIES = {ps5_status: 'ps5', xbox_status: 'xbox', xbox_sign_in: 'xbox'};

// The reply of the command `cmd` as the native side writes it (the samples "reply:<cmd>…" of native_messages.json, or
// the event's own samples for a command of EVENT_REPLIES: "xbox_status:chosen" is "xbox:chosen"), with `changes` put
// in as message() puts them in: what a page test answers in the page for that command.
export function reply(cmd, changes) {
  const [name, ...form] = cmd.split(':');
  return Object.hasOwn(EVENT_REPLIES, name) ? message([EVENT_REPLIES[name], ...form].join(':'), changes) : message('reply:' + cmd, changes);
}

// The answer of the map window's scheme to the route `route` ("dl/state", "dl/start", …) as its server writes it (the
// samples "tsmap:<route>…"), with `changes` put in as message() puts them in.
export const answer = (route, changes) => message('tsmap:' + route, changes);

// Gives back `value` once it may be answered for the command `cmd` in the page: a reply made by reply() for that
// command, or a plain value (text, number, true or false, null) of the kind one of its samples has.
export function checkReply(cmd, value) {
  checkEvent(Object.hasOwn(EVENT_REPLIES, cmd) ? EVENT_REPLIES[cmd] : 'reply:' + cmd, value);
  return value;
}

// The commands whose replies the native side writes for the page tests.
export const repliedCommands = () =>
  [...new Set([...Object.keys(all()).filter((n) => n.startsWith('reply:')).map((n) => n.split(':')[1]), ...Object.keys(EVENT_REPLIES)])];

// The settings panel's hooks that are handed a command's reply as it came (app.js's fetchFor): hook -> command.
const HOOK_REPLIES = {perf: 'perf_status', memory: 'memory_status'};

// The replies a test file writes by hand for a command of `commands`: an object or a non-empty array literal given as
// the command's answer in the page (`__fail.cmd = () => ({…})`, `__fail[cmd] = …`, `__answer.cmd = {…}`, a held
// answer let go with `__release.cmd({…})`) or in an answers table (`cmd: {…}`) or to a test's answer helper
// (`answer(page, 'cmd', {…})`, or a helper of one command given the reply alone) or to the settings panel's hook
// that takes the command's reply (`panelHooks.perf(…)` given an object); a refusal (`{refuse: …}`, `{error: …}`)
// and an answer held back (`{hold: true}`) are no replies. [line, text] each.
export function handWrittenReplies(text, commands) {
  if (!commands.length) return [];
  const names = commands.join('|');
  const hooks = Object.entries(HOOK_REPLIES).filter(([, c]) => commands.includes(c)).map(([h]) => h);
  const literal = '(?:\\{(?!\\s*(?:refuse|error|hold)\\b)|\\[\\s*[^\\]\\s])';
  const named = `(?:\\.(?:${names})|\\[(['"\`])(?:${names})\\1\\])`;
  const forms = [
    new RegExp(`__(?:fail|answers?)${named}\\s*=\\s*(?:(?:\\([^)]*\\)|\\w+)\\s*=>\\s*(?:\\(\\s*\\{|\\[\\s*[^\\]\\s])|${literal})`),
    new RegExp(`__release${named}\\(\\s*${literal}`),
    new RegExp(`(?:^|[{,\\s])(?:${names})\\s*:\\s*${literal}`),
    new RegExp(`\\banswer\\(\\s*\\w+\\s*,\\s*(['"\`])(?:${names})\\1\\s*,\\s*${literal}`),
    new RegExp(`(?<![.\\w])answer\\(\\s*${literal}`),
    ...(hooks.length ? [new RegExp(`\\bpanelHooks\\.(?:${hooks.join('|')})\\(\\s*${literal}`)] : []),
  ];
  const out = [];
  text.split('\n').forEach((l, i) => {
    if (forms.some((re) => re.test(l))) out.push([i + 1, l.trim()]);
  });
  return out;
}

// One element of the array `field` of the native message `name` (a live document's line, a snapshot's block, a phone
// view's piece), with `changes` put in as message() puts them in.
// `which` picks the element to start from (its index, or a test of the element; the first by default).
export function element(name, field, changes = {}, which = 0) {
  const model = all()[name]?.[field];
  if (!Array.isArray(model) || !model.length) throw new Error(`no native "${name}" with elements in "${field}"`);
  const base = typeof which === 'function' ? model.find(which) : model[which];
  if (!base) throw new Error(`no such element in the native "${name}.${field}"`);
  // A field may take the form it has in an element of another sample of the event.
  const forms = Object.entries(all()).filter(([n]) => eventOf(n) === eventOf(name)).flatMap(([, v]) => v?.[field] ?? []);
  return merged(base, changes, [base, ...forms], `${name}.${field}[]`);
}
