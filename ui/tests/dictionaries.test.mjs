// The dictionaries' check on the tree, and on copies of it with one fault each.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { checkTree, treeSchema } from './i18n_check.mjs';

const ui = fileURLToPath(new URL('..', import.meta.url));

test('the tree: every dictionary complete, the settings schema\'s texts included', () => {
  assert.deepEqual(checkTree(ui, { schema: treeSchema(ui) }), []);
});

test('a text of the settings schema that no dictionary has', () => {
  const dir = mkdtempSync(join(tmpdir(), 'qv-schema-'));
  try {
    const schema = JSON.parse(readFileSync(treeSchema(ui), 'utf8'));
    schema.sections.find((s) => s.id === 'timing').items[0].label = 'Reading pace';
    schema.content_switches.phone_text.about = 'Chats, translated.';
    schema.engines.find((e) => e.id === 'deepl').badge = 'Cheap';
    const file = join(dir, 'schema.json');
    writeFileSync(file, JSON.stringify(schema));
    const problems = checkTree(ui, { schema: file });
    for (const text of ['Reading pace', 'Chats, translated.', 'Cheap']) {
      assert.ok(problems.includes(`i18n/fa.js: no entry for ${JSON.stringify(text)}`), text);
    }
    assert.equal(problems.length, 3 * 32, 'nothing else: the service names need no entry');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// A copy of the page files with a marked markup phrase added to the main page and to every dictionary.
function copyWithMarkup() {
  const dir = mkdtempSync(join(tmpdir(), 'qv-dicts-'));
  cpSync(ui, dir, { recursive: true, filter: (p) => !/[/\\](tests|bench)$/.test(p) });
  const page = join(dir, 'index.html');
  writeFileSync(page, readFileSync(page, 'utf8').replace('<body>', '<body>\n<p data-i18n-html><b>Source</b> first, {n} left</p>'));
  return dir;
}
const edit = (dir, code, from, to) => {
  const f = join(dir, 'i18n', `${code}.js`);
  const src = readFileSync(f, 'utf8');
  assert.ok(src.includes(from), `${code}.js holds ${from}`);
  writeFileSync(f, src.replace(from, to));
};
const addEverywhere = (dir, entry) => {
  for (const code of ['ar', 'hi', 'bn', 'ur', 'id', 'tr', 'vi', 'fa', 'th', 'ta', 'te', 'mr', 'uk', 'nl', 'fil', 'ms', 'sw', 'ro',
    'el', 'cs', 'fr', 'it', 'de', 'ru', 'ja', 'pl', 'ko', 'zh-Hans', 'zh-Hant', 'es-MX', 'es-ES', 'pt-BR'])
    edit(dir, code, '\n};', `\n  ${entry},\n};`);
};

test('faults: a missing key, a changed placeholder, an extra tag, a phrase no dictionary has', () => {
  const cases = [
    ['complete', (d) => addEverywhere(d, '"<b>Source</b> first, {n} left": "<b>Source</b> first, {n} left"'), []],
    ['missing key', (d) => {
      addEverywhere(d, '"<b>Source</b> first, {n} left": "<b>Source</b> first, {n} left"');
      edit(d, 'de', /\n  "Free local translator ready\.": [^\n]*/.exec(readFileSync(join(d, 'i18n', 'de.js'), 'utf8'))[0], '');
    }, ['i18n/de.js: no entry for "Free local translator ready."']],
    ['changed placeholder', (d) => {
      addEverywhere(d, '"<b>Source</b> first, {n} left": "<b>Source</b> first, {n} left"');
      edit(d, 'fa', '"Waking {name} …": "در حال بیدار کردن {name} …"', '"Waking {name} …": "در حال بیدار کردن {nom} …"');
    }, ['i18n/fa.js: "Waking {name} …" changes its placeholders to "در حال بیدار کردن {nom} …"']],
    ['extra tag', (d) => {
      addEverywhere(d, '"<b>Source</b> first, {n} left": "<b>Source</b> first, {n} left"');
      edit(d, 'fa', '"<b>Source</b> first, {n} left": "<b>Source</b> first, {n} left"',
        '"<b>Source</b> first, {n} left": "<b>منبع</b> <i>اول</i>، {n} مانده"');
    }, ['i18n/fa.js: "<b>Source</b> first, {n} left" changes its markup to "<b>منبع</b> <i>اول</i>، {n} مانده"']],
    ['a Persian-only phrase in German and not in Persian', (d) => {
      addEverywhere(d, '"<b>Source</b> first, {n} left": "<b>Source</b> first, {n} left"');
      const banned = "Xbox doesn't let this Microsoft account sign in (banned).";
      edit(d, 'de', '\n};', `\n  ${JSON.stringify(banned)}: "Gesperrt.",\n};`);
      edit(d, 'fa', new RegExp(`\n  ${JSON.stringify(banned).replace(/[.()]/g, '\\$&')}: [^\n]*`).exec(readFileSync(join(d, 'i18n', 'fa.js'), 'utf8'))[0], '');
    }, ['i18n/fa.js: no entry for "Xbox doesn\'t let this Microsoft account sign in (banned)."',
      'i18n/de.js: "Xbox doesn\'t let this Microsoft account sign in (banned)." belongs to i18n/fa.js only']],
    // A dictionary is a module whose one statement is the default export of an object literal.
    ['a dictionary exported through a name', (d) => {
      addEverywhere(d, '"<b>Source</b> first, {n} left": "<b>Source</b> first, {n} left"');
      edit(d, 'it', 'export default {', 'const it = {');
      edit(d, 'it', '\n};\n', '\n};\nexport default it;\n');
    }, ['i18n/it.js: is not one default export of an object literal']],
    ['a dictionary with a second export', (d) => {
      addEverywhere(d, '"<b>Source</b> first, {n} left": "<b>Source</b> first, {n} left"');
      edit(d, 'ko', '\n};\n', '\n};\nexport const more = {};\n');
    }, ['i18n/ko.js: is not one default export of an object literal']],
    ['a dictionary that is a classic script', (d) => {
      addEverywhere(d, '"<b>Source</b> first, {n} left": "<b>Source</b> first, {n} left"');
      edit(d, 'nl', 'export default {', 'I18N.add("nl", {');
      edit(d, 'nl', '\n};\n', '\n});\n');
    }, ['i18n/nl.js: is not one default export of an object literal']],
    ['phrase of a script no dictionary has', (d) => {
      addEverywhere(d, '"<b>Source</b> first, {n} left": "<b>Source</b> first, {n} left"');
      writeFileSync(join(d, 'app.js'), readFileSync(join(d, 'app.js'), 'utf8') + '\nI18N.t("Nothing to save"); t(`Saving…`);\n');
    }, 64],
  ];
  for (const [name, fault, expected] of cases) {
    const dir = copyWithMarkup();
    try {
      fault(dir);
      const problems = checkTree(dir);
      if (typeof expected === 'number') {
        assert.equal(problems.length, expected, name);
        assert.ok(problems.includes('i18n/pt-BR.js: no entry for "Nothing to save"'), name);
        assert.ok(problems.includes('i18n/fa.js: no entry for "Saving…"'), name);
      } else {
        assert.deepEqual(problems, expected, name);
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
});
