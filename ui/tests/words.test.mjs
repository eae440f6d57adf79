// The translations' check on copies of the dictionaries with one fault each.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { checkWords } from './i18n_words.mjs';

const ui = fileURLToPath(new URL('..', import.meta.url));

// A copy of i18n.js and the dictionaries in which every language but French and German is left out.
function copy() {
  const dir = mkdtempSync(join(tmpdir(), 'qv-words-'));
  cpSync(join(ui, 'i18n'), join(dir, 'i18n'), { recursive: true });
  const list = readFileSync(join(ui, 'i18n.js'), 'utf8')
    .replace(/\n\s*\{code: '(?!en'|fr'|de')[^']+', name: [^\n]*/g, '');
  writeFileSync(join(dir, 'i18n.js'), list);
  return dir;
}
const edit = (dir, file, from, to) => {
  const f = join(dir, 'i18n', file);
  const src = readFileSync(f, 'utf8');
  assert.ok(src.includes(from), `${file} holds ${from}`);
  writeFileSync(f, src.replace(from, to));
};
const glossary = (dir, code) => JSON.parse(readFileSync(join(dir, 'i18n', 'glossary', `${code}.json`), 'utf8'));
const setGlossary = (dir, code, g) => writeFileSync(join(dir, 'i18n', 'glossary', `${code}.json`), JSON.stringify(g));

test('the tree: every phrase translated, every term kept', () => {
  assert.deepEqual(checkWords(ui), []);
});

test('faults in the translations and in the glossaries', () => {
  const cases = [
    ['French and German as they stand', () => {}, []],
    ['a phrase left in English', (d) => edit(d, 'fr.js', '"Open frames folder": "Ouvrir le dossier des images"', '"Open frames folder": "Open frames folder"'),
      ['i18n/fr.js: "Open frames folder" is still the English']],
    ['a name the same everywhere, and a phrase the glossary lets be the same', (d) => {
      edit(d, 'de.js', '"Bold": "Fett"', '"Bold": "Bold"');
      setGlossary(d, 'de', {...glossary(d, 'de'), same: [...glossary(d, 'de').same, 'Bold']});
    }, []],
    ['a "same" entry translated after all, and one that is no phrase', (d) => {
      setGlossary(d, 'fr', {...glossary(d, 'fr'), same: [...glossary(d, 'fr').same, 'Bold', 'Boldly']});
    }, ['i18n/glossary/fr.json: "same" lists "Bold", which is translated',
      'i18n/glossary/fr.json: "same" lists "Boldly", which is no phrase']],
    ['a term translated another way', (d) => edit(d, 'fr.js', '"Open snapshots folder": "Ouvrir le dossier des instantanés"',
      '"Open snapshots folder": "Ouvrir le dossier des captures"'),
    ['i18n/fr.js: "Ouvrir le dossier des captures" ("Open snapshots folder") doesn\'t use the glossary\'s "snapshot": instantané']],
    ['a use of the word in another sense needs no term', (d) => edit(d, 'fr.js',
      '"Open source. Utilisez votre propre serveur ou un serveur hébergé."', '"Libre. Utilisez votre propre serveur ou un serveur hébergé."'), []],
    ['a glossary without a term, and a language without a glossary', (d) => {
      const g = glossary(d, 'fr');
      delete g.terms.memory;
      setGlossary(d, 'fr', g);
      unlinkSync(join(d, 'i18n', 'glossary', 'de.json'));
    }, ['i18n/glossary/fr.json: no forms for the term "memory"', 'i18n/glossary/de.json: missing']],
  ];
  for (const [name, fault, expected] of cases) {
    const dir = copy();
    try {
      fault(dir);
      assert.deepEqual(checkWords(dir), expected, name);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
});
