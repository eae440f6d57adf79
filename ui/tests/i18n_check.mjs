// The dictionaries' check: every dictionary is a module whose one statement is the default export of an object
// literal; all of them share one key set
// (the Persian one has the Xbox account refusals besides, EXTRAS);
// each translation keeps its key's {placeholders} and, for phrases written as markup, its tags; every phrase the pages
// write (marked HTML text, literals given to t / I18N.t, the message patterns, and the texts of the desktop settings
// schema that the settings screen shows) is a key.
// Run as a program it checks the tree it sits in and exits non-zero with the problems listed.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

import { i18nLists, readDictionary } from './i18n_source.mjs';

const require = createRequire(import.meta.url);
const acorn = require('acorn');

function filesUnder(dir, ext, skip) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) {
      if (!skip.includes(name)) out.push(...filesUnder(p, ext, skip));
    } else if (name.endsWith(ext)) {
      out.push(p);
    }
  }
  return out.sort();
}

const placeholders = (s) => [...s.matchAll(/\{([^{}]+)\}/g)].map((m) => m[1]).sort();
const tags = (s) => [...s.matchAll(/<\/?([a-zA-Z][\w-]*)/g)].map((m) => m[0].toLowerCase()).sort();
const same = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
const decode = (s) => s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&');

// The language list and the message patterns, from i18n.js itself.
function loadI18n(ui) {
  const { UI_LANGS, MSGS } = i18nLists(ui);
  return { codes: UI_LANGS.map((l) => l.code).filter((c) => c !== 'en'), msgs: [...MSGS] };
}

// Phrases of the HTML pages: marked texts (and marked markup, kept apart for the tag rule) and marked tooltips.
function htmlPhrases(ui, problems) {
  const text = new Set();
  const markup = new Set();
  const skip = ['tests', 'bench', 'i18n', 'node_modules', 'map', 'legacy'];
  for (const file of filesUnder(ui, '.html', skip)) {
    const src = readFileSync(file, 'utf8');
    const re = /<([a-zA-Z][\w-]*)((?:\s[^>]*)?)>/g;
    for (let m; (m = re.exec(src)); ) {
      const [open, name, attrs] = m;
      const attr = (a) => new RegExp(`\\s${a}(?=[\\s=/>]|$)`).test(attrs);
      const inner = () => {
        const end = src.indexOf(`</${name}>`, m.index + open.length);
        if (end < 0) {
          problems.push(`${relative(ui, file)}: <${name}> marked for translation is not closed`);
          return '';
        }
        return src.slice(m.index + open.length, end).trim();
      };
      if (attr('data-i18n')) text.add(decode(inner()));
      if (attr('data-i18n-html')) markup.add(inner());
      if (attr('data-i18n-title')) {
        const title = /\stitle="([^"]*)"/.exec(attrs);
        if (title) text.add(decode(title[1].trim()));
        else problems.push(`${relative(ui, file)}: <${name} data-i18n-title> has no title`);
      }
    }
  }
  return { text, markup };
}

// String literals handed to t(...) or I18N.t(...) in the page scripts.
function scriptPhrases(ui, problems) {
  const found = new Set();
  const skip = ['tests', 'bench', 'i18n', 'node_modules', 'legacy', 'map'];
  for (const file of filesUnder(ui, '.js', skip)) {
    let ast;
    try {
      const code = readFileSync(file, 'utf8');
      const module = /^\s*(import|export)\s/m.test(code);
      ast = acorn.parse(code, { ecmaVersion: 'latest', sourceType: module ? 'module' : 'script' });
    } catch (e) {
      problems.push(`${relative(ui, file)}: ${e.message}`);
      continue;
    }
    const walk = (node) => {
      if (!node || typeof node.type !== 'string') return;
      if (node.type === 'CallExpression' && node.arguments.length) {
        const c = node.callee;
        const isT = (c.type === 'Identifier' && c.name === 't') ||
          (c.type === 'MemberExpression' && !c.computed && c.object.type === 'Identifier' &&
           c.object.name === 'I18N' && c.property.name === 't');
        const a = node.arguments[0];
        if (isT && a.type === 'Literal' && typeof a.value === 'string') found.add(a.value);
        if (isT && a.type === 'TemplateLiteral' && a.expressions.length === 0) found.add(a.quasis[0].value.cooked);
      }
      for (const key of Object.keys(node)) {
        const v = node[key];
        if (Array.isArray(v)) v.forEach(walk);
        else if (v && typeof v === 'object' && key !== 'loc') walk(v);
      }
    };
    walk(ast);
  }
  return found;
}

// Phrases that one dictionary has beyond the shared set: the Xbox account refusals that the native side writes, in
// Persian only.
export const EXTRAS = {
  fa: [
    'Xbox doesn\'t let this Microsoft account sign in (banned).',
    'This is a child account: an adult has to add it to a Microsoft family (or use an adult\'s account).',
    'This Microsoft account has no Xbox profile yet. Sign in once on xbox.com (or on the Xbox) with it, then try again.',
    'This Microsoft account hasn\'t accepted Xbox\'s terms. Sign in on xbox.com with it and accept them, then try again.',
    'Xbox isn\'t available in this Microsoft account\'s country. Change the account\'s country, or use the one that plays on the Xbox.',
    // the failures of the program's commands and status lines (ui/tests/failure_texts.test.mjs walks them)
    'This build has no Xbox sign-in service.',
    'Microsoft refused to give a sign-in code. Try again later.',
    'Microsoft\'s sign-in service did not answer: check the internet connection.',
    'Xbox: sign in with a code in Source first.',
    'PS5: link your PS5 in Source first.',
    'Xbox: choose your console in Source first.',
    'PS5: its saved keys are damaged; link it again.',
    'the preview isn\'t showing',
    'This build has no Xbox web player.',
    'The Xbox player\'s window could not be opened.',
    'OBS isn\'t answering: in OBS, turn on Tools → WebSocket Server Settings → Enable WebSocket server.',
    // the snapshot's failures
    'no picture yet: pick a source first',
    'no picture yet',
    'a snapshot is already being translated',
    // the remote-play library's words that the PS5 lines put in as their cause
    'Stopped',
    'Unknown',
    'bad address',
    'Unknown Session Request Error',
    'Connection Refused in Session Request',
    'Remote Play on Console is already in use',
    'Remote Play on Console has crashed',
    'RP-Version mismatch',
    'Unknown Ctrl Error',
    'Ctrl failed to connect',
    'Connection Refused in Ctrl',
    'Unknown Error in Stream Connection',
    'Remote has disconnected from Stream Connection',
    'Remote has disconnected from Stream Connection the because Server shut down',
    'The Console Registration using PSN has failed',
    // The settings-reset notice of the main window, written by the native side.
    'The settings file could not be read, so every setting was reset to its default. The old file was kept as:',
    'The settings file could not be read, so this run uses the default settings. The file was left as it is and is not written over until the program starts again.',
    'These settings could not be read and were reset to their defaults:',
    'These settings appeared more than once in the file; the last value of each was kept:',
    'Every other setting was kept as it was.',
    'The old file was kept as:',
    'The file was left as it is and is not written over until the program starts again.',
  ],
};

// The service names that stay as they are in every language (no dictionary entry).
const SERVICE_NAMES = new Set(['DeepL', 'Microsoft Azure Translator', 'Google Cloud Translation', 'LibreTranslate',
  'Claude (Anthropic)', 'ChatGPT (OpenAI)']);

// The texts of the settings schema that the settings screen shows: section titles; items' labels, help, notes and
// option labels; the services' names, badges and descriptions; the readers, placements, positions, backgrounds and
// alignments; the box fields' labels; the fonts' notes; the snapshot services and their help; the content groups and
// switches.
function schemaPhrases(file) {
  const s = JSON.parse(readFileSync(file, 'utf8'));
  const out = new Set();
  const add = (x) => typeof x === 'string' && x !== '' && out.add(x);
  const labels = (list) => (Array.isArray(list) ? list : []).forEach((o) => add(o?.label));
  for (const sec of s.sections ?? []) {
    add(sec.title);
    for (const it of sec.items ?? []) {
      add(it.label);
      add(it.help);
      add(it.off_note);
      labels(it.options);
    }
  }
  for (const e of s.engines ?? []) {
    if (!SERVICE_NAMES.has(e.name)) add(e.name);
    add(e.badge);
    add(e.about);
  }
  if (s.readers) {
    add(s.readers.label);
    labels(s.readers.options);
  }
  for (const k of ['placements', 'text_pos', 'backgrounds', 'valign', 'halign']) labels(s[k]);
  (s.pos_labels ?? []).forEach(add);
  for (const f of s.fonts ?? []) add(f.note);
  for (const x of s.snap_services ?? []) add(x.name);
  Object.values(s.snap_help ?? {}).forEach(add);
  for (const g of s.content_groups ?? []) add(g.title);
  for (const v of Object.values(s.content_switches ?? {})) {
    add(v.name);
    add(v.about);
  }
  return out;
}

// The desktop schema as the program builds it (the settings schema's tests hold the program to this file).
export const treeSchema = (ui) => join(ui, '..', 'core', 'tests', 'settings_schema', 'schema-desktop.json');

// `schema`: the settings schema's JSON file whose texts are phrases too (none: the pages' phrases only).
export function checkTree(ui, { schema } = {}) {
  const problems = [];
  const { codes, msgs } = loadI18n(ui);
  const dicts = {};
  for (const code of codes) {
    const file = join(ui, 'i18n', `${code}.js`);
    let read;
    try {
      read = readDictionary(file);
    } catch {
      problems.push(`i18n/${code}.js: missing`);
      continue;
    }
    if (read.problem) problems.push(`i18n/${code}.js: ${read.problem}`);
    else dicts[code] = read.dict;
  }

  const { text, markup } = htmlPhrases(ui, problems);
  const used = new Set([...text, ...markup, ...scriptPhrases(ui, problems), ...msgs, ...(schema ? schemaPhrases(schema) : [])]);
  const owner = new Map(Object.entries(EXTRAS).flatMap(([code, keys]) => keys.filter((k) => !used.has(k)).map((k) => [k, code])));
  const keySet = new Set([...used, ...Object.values(dicts).flatMap((d) => Object.keys(d))].filter((k) => !owner.has(k)));

  for (const [code, dict] of Object.entries(dicts)) {
    for (const key of Object.keys(dict)) {
      if (owner.has(key) && owner.get(key) !== code) problems.push(`i18n/${code}.js: ${JSON.stringify(key)} belongs to i18n/${owner.get(key)}.js only`);
    }
    for (const key of [...keySet, ...(EXTRAS[code] ?? []).filter((k) => owner.has(k))]) {
      if (!Object.prototype.hasOwnProperty.call(dict, key)) {
        problems.push(`i18n/${code}.js: no entry for ${JSON.stringify(key)}${used.has(key) || owner.has(key) ? '' : ' (other dictionaries have it)'}`);
        continue;
      }
      const value = dict[key];
      if (typeof value !== 'string' || value === '') {
        problems.push(`i18n/${code}.js: ${JSON.stringify(key)} is not a text`);
        continue;
      }
      if (!same(placeholders(key), placeholders(value)))
        problems.push(`i18n/${code}.js: ${JSON.stringify(key)} changes its placeholders to ${JSON.stringify(value)}`);
      if (markup.has(key) && !same(tags(key), tags(value)))
        problems.push(`i18n/${code}.js: ${JSON.stringify(key)} changes its markup to ${JSON.stringify(value)}`);
    }
  }
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const ui = process.argv[2] || join(fileURLToPath(new URL('.', import.meta.url)), '..');
  const problems = checkTree(ui, { schema: treeSchema(ui) });
  for (const p of problems) console.error(p);
  console.log(problems.length ? `dictionaries: ${problems.length} problem(s)` : 'dictionaries: complete');
  process.exit(problems.length ? 1 : 0);
}
