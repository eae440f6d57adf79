// The translations' check, beside the dictionaries' completeness check (i18n_check.mjs):
// - no phrase of a dictionary is left in English, except the names and numbers in NAMES and the phrases that the
//   language's glossary lists under "same" (a phrase written the same way in that language); a "same" entry that
//   is no phrase, or whose phrase is translated after all, is a fault too, so the list stays true;
// - the recurring terms of TERMS are translated one way per language: every phrase whose English holds a term holds
//   one of the forms that the language's glossary gives for it (forms are compared in lower case, as parts of the
//   text, so a stem covers its inflections and compounds).
// The glossaries are i18n/glossary/<code>.json: {"terms": {term: [form, ...]}, "same": [phrase, ...]}.
// Run as a program it checks the tree it sits in and exits non-zero with the problems listed.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { i18nLists, readDictionary } from './i18n_source.mjs';

// Phrases that are names or numbers in every language (the PS5's line of a cause in another program's words too).
export const NAMES = new Set(['OBS', '1080p', '720p', 'H.264', 'H.265 (HEVC)', 'Jason & Lucia', 'PS5: {error}']);

// The recurring terms and where the English uses them. `mask` takes out uses of the word in another sense (a licence
// kind, a name of another program's own feature).
export const TERMS = {
  'read area': { re: /\bread areas?\b/i },
  'overlay': { re: /\boverlays?\b/i },
  'snapshot': { re: /\bsnapshots?\b/i, mask: /\\snapshots\b/g },
  // the translation memory; a computer's shared memory is another word
  'memory': { re: /\bmemory\b/i, mask: /\b(shared|that) memory\b/gi },
  'game page': { re: /\bgame pages?\b/i, mask: /^First page and Game page$/ },
  'capture card': { re: /\bcapture cards?\b/i },
  'source': { re: /\bsources?\b/i, mask: /\bopen source\b|\bBrowser Source\b/gi },
  'preview': { re: /\bpreviews?\b/i, mask: /\\previews\b/g },
  'live translations': { re: /\blive translations?\b/i },
  'developer mode': { re: /\bdeveloper mode\b/i },
  'reviewed': { re: /\breviewed\b/i },
  'game profile': { re: /\bgame profile\b/i },
  'home network': { re: /\bhome[- ]network\b/i },
  'recording': { re: /\brecordings?\b/i },
};

function codesOf(ui) {
  return i18nLists(ui).UI_LANGS.map((l) => l.code).filter((c) => c !== 'en');
}

function dictionaryOf(ui, code) {
  return readDictionary(join(ui, 'i18n', `${code}.js`)).dict ?? null;
}

export function checkWords(ui) {
  const problems = [];
  for (const code of codesOf(ui)) {
    const where = `i18n/${code}.js`;
    const gfile = join(ui, 'i18n', 'glossary', `${code}.json`);
    if (!existsSync(gfile)) {
      problems.push(`i18n/glossary/${code}.json: missing`);
      continue;
    }
    let glossary;
    try {
      glossary = JSON.parse(readFileSync(gfile, 'utf8'));
    } catch (e) {
      problems.push(`i18n/glossary/${code}.json: ${e.message}`);
      continue;
    }
    const dict = dictionaryOf(ui, code) ?? {};
    const has = (k) => Object.prototype.hasOwnProperty.call(dict, k);
    const same = new Set(glossary.same ?? []);
    for (const phrase of same) {
      if (!has(phrase)) problems.push(`i18n/glossary/${code}.json: "same" lists ${JSON.stringify(phrase)}, which is no phrase`);
      else if (dict[phrase] !== phrase) problems.push(`i18n/glossary/${code}.json: "same" lists ${JSON.stringify(phrase)}, which is translated`);
    }
    const terms = glossary.terms ?? {};
    for (const term of Object.keys(TERMS)) {
      const forms = terms[term];
      if (!Array.isArray(forms) || !forms.length || forms.some((f) => typeof f !== 'string' || f === ''))
        problems.push(`i18n/glossary/${code}.json: no forms for the term "${term}"`);
    }
    for (const [key, value] of Object.entries(dict)) {
      if (value === key) {
        if (!NAMES.has(key) && !same.has(key)) problems.push(`${where}: ${JSON.stringify(key)} is still the English`);
        continue;
      }
      if (typeof value !== 'string') continue;
      const text = value.replace(/\u00ad/g, '').toLowerCase();  // soft hyphens are where a narrow control may break a word
      for (const [term, { re, mask }] of Object.entries(TERMS)) {
        const forms = terms[term];
        if (!Array.isArray(forms) || !forms.length) continue;
        const english = mask ? key.replace(mask, '') : key;
        if (re.test(english) && !forms.some((f) => text.includes(String(f).toLowerCase())))
          problems.push(`${where}: ${JSON.stringify(value)} (${JSON.stringify(key)}) doesn't use the glossary's "${term}": ${forms.join(' / ')}`);
      }
    }
  }
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const ui = process.argv[2] || join(fileURLToPath(new URL('.', import.meta.url)), '..');
  const problems = checkWords(ui);
  for (const p of problems) console.error(p);
  console.log(problems.length ? `translations: ${problems.length} problem(s)` : 'translations: every phrase translated, terms kept');
  process.exit(problems.length ? 1 : 0);
}
