// The native side's own messages for the page tests: one sample of each event, written by the program's serialisers
// when the page-test host is built (app/tests/page_host/messages.h, native_messages.json beside the host). A test takes
// a sample and may change its values, never its form: `message(name, changes)` refuses a field the sample lacks, and a
// value of another kind than the sample's (text for a number, an object for a pair, a value for null, an array element
// unlike every element of the sample's array). The host's `emit` sends only such messages (harness.mjs), and
// `ui.globals` refuses an event object written in a page test.
import {readFileSync} from 'node:fs';
import {dirname, join} from 'node:path';

let samples = null;
function all() {
  if (!samples) {
    const host = process.env.QV_PAGE_HOST;
    if (!host) throw new Error('QV_PAGE_HOST is not set: the native messages lie beside the page-test host');
    samples = JSON.parse(readFileSync(join(dirname(host), 'native_messages.json'), 'utf8'));
  }
  return samples;
}

// The messages made here, so that the host's emit can tell them from hand-written ones.
const made = new WeakMap();  // message -> its event's name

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
  } else if (kind(model) === 'object') {
    for (const k of Object.keys(v)) if (!(k in model)) throw new Error(`${path}.${k}: the native side writes no such field`);
    for (const k of Object.keys(model)) {
      if (!(k in v)) throw new Error(`${path}.${k}: missing, where the native side always writes it`);
      conform(v[k], model[k], `${path}.${k}`);
    }
  }
}

// The sample's fields with `changes` put in: an object change goes into the sample's object field by field, any other
// value replaces the field and must have its form.
function merged(model, changes, path) {
  if (kind(changes) !== 'object' || kind(model) !== 'object') {
    conform(changes, model, path);
    return structuredClone(changes);
  }
  const out = structuredClone(model);
  for (const [k, v] of Object.entries(changes)) {
    if (!(k in model)) throw new Error(`${path}.${k}: the native side writes no such field`);
    out[k] = merged(model[k], v, `${path}.${k}`);
  }
  return out;
}

// The native message `name` ("translation", "ps5:linked", …; the names are the keys of native_messages.json), with
// `changes` put in. Each call gives a fresh copy.
export function message(name, changes) {
  const s = all();
  if (!(name in s)) throw new Error(`no native message "${name}" (app/tests/page_host/messages.cpp makes them)`);
  const v = changes === undefined ? structuredClone(s[name]) : merged(s[name], changes, name);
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

// The event's name: "translation:error" → "translation".
export const eventOf = (name) => name.split(':')[0];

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
