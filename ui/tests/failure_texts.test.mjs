// The failure texts the program's commands and status lines answer the pages with: each is a key of the Persian
// dictionary (keyed by the English the native side writes) or is Persian already (the Parts' own texts); none is a
// library's or a developer's raw text.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { i18nLists, readDictionary } from './i18n_source.mjs';
import { NAMES } from './i18n_words.mjs';

const ui = fileURLToPath(new URL('..', import.meta.url));
const root = join(ui, '..');

function persianDictionary() {
  return readDictionary(join(ui, 'i18n', 'fa.js')).dict;
}

// The message patterns the pages match the native side's lines against (I18N.tMsg).
function messagePatterns() {
  return new Set(i18nLists(ui).MSGS);
}

// The C++ string literals of a text, joined where the compiler joins them ("a" "b").
function literals(source) {
  const out = [];
  const re = /"((?:[^"\\\n]|\\.)*)"(?:\s*"((?:[^"\\\n]|\\.)*)")*/g;
  for (const m of source.matchAll(re)) {
    const parts = [...m[0].matchAll(/"((?:[^"\\\n]|\\.)*)"/g)].map((p) => p[1]);
    out.push(JSON.parse('"' + parts.join('') + '"'));
  }
  return out;
}

// Where the failures that reach a page are written, and how to pick them out of each file.
const SOURCES = [
  // the Xbox panel's code request
  { file: 'consoles/xbox/src/xbox_native/sign_in.h', pick: /inline constexpr const char\* k\w+ =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/g },
  // the status lines of the Xbox and PS5 sources
  { file: 'consoles/xbox/src/xbox_native/source.cpp', pick: /status\(("(?:[^"\\]|\\.)*")\)/g },
  { file: 'consoles/ps5/src/ps5/worker.cpp', pick: /fail\(("(?:[^"\\]|\\.)*")\s*,/g },
  // ... and their phrases with a console's name or a count in them ("{name}", "{n}")
  { file: 'consoles/ps5/src/ps5/worker.cpp', pick: /constexpr std::string_view k\w+ =\s*("(?:[^"\\]|\\.)*");/g },
  { file: 'consoles/xbox/src/xbox_native/source.cpp', pick: /constexpr std::string_view k\w+ =\s*("(?:[^"\\]|\\.)*");/g },
  // the web player's opening and the source list's OBS line
  { file: 'app/src/app/xbox_commands.h', pick: /inline constexpr const char\* k\w+ =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/g },
  { file: 'app/src/app/source_commands.h', pick: /inline constexpr const char\* k\w+ =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/g },
  // the game pages' reader's readiness line
  { file: 'app/src/ocr_paddle/models.cpp', pick: /status\(("(?:[^"\\]|\\.)*")\)/g },
  // the Debug tab's preview save
  { file: 'app/src/app_records/preview_area.cpp', pick: /base::Error \w+\(("(?:[^"\\]|\\.)*")\)/g },
  // the support desk and the poll (Persian: the Parts' own texts)
  { file: 'app/src/support/support.h', pick: /inline constexpr std::string_view k\w+ =\s*("(?:[^"\\]|\\.)*");/g },
];

const PERSIAN = /[\u0600-\u06FF]/;

test('every failure text the commands answer is in the dictionary or Persian', () => {
  const fa = persianDictionary();
  const patterns = messagePatterns();
  const seen = [];
  for (const { file, pick } of SOURCES) {
    const source = readFileSync(join(root, file), 'utf8');
    const texts = [...source.matchAll(pick)].flatMap((m) => literals(m[1]));
    assert.ok(texts.length > 0, `${file}: no failure text found (the pattern is stale)`);
    for (const text of texts) {
      seen.push(text);
      if (PERSIAN.test(text)) continue;
      // A line with a runtime part reaches the page filled in: only a message pattern is matched and translated.
      if (/\{[^{}]+\}/.test(text)) assert.ok(patterns.has(text), `${file}: ${JSON.stringify(text)} is not in I18N.MSGS`);
      assert.ok(Object.hasOwn(fa, text), `${file}: ${JSON.stringify(text)} is not in i18n/fa.js`);
      // (A name and a cause in another program's words stand the same in every language.)
      if (!NAMES.has(text)) assert.ok(PERSIAN.test(fa[text]), `${file}: ${JSON.stringify(text)} is not Persian in i18n/fa.js`);
    }
  }
  // The texts the issue found raw in the Persian window are among them.
  for (const text of ['Xbox: sign in with a code in Source first.', 'PS5: link your PS5 in Source first.',
    'the preview isn\'t showing', 'This build has no Xbox sign-in service.', 'This build has no Xbox web player.',
    '{name} is resting. Wake the PS5 in Source to play again.', 'PS5: {error}', 'PS5: the stream ended ({error})',
    'The stream\'s picture could not be prepared; open the program again.']) {
    assert.ok(seen.includes(text), text);
  }
  // No developer's text ("network: account_address is not set") is one of them.
  for (const text of seen) assert.doesNotMatch(text, /is not set|Could not resolve|Failed to connect/);
});

test('a build without the support service says so in Persian', () => {
  const source = readFileSync(join(root, 'app/src/support/support.h'), 'utf8');
  assert.match(source, /kNoSupportService = "این نسخه سرویس پشتیبانی تسمیر ندارد\."/);
});

// The first argument of each call `name(...)` in a C++ source (up to its comma outside parentheses; string literals
// skipped over), with the line it stands on. A definition ("void status(std::string text)") and a member call (".status()") are not
// such calls.
function callArguments(source, name) {
  const out = [];
  const re = new RegExp(`(?<![\\w.>:])(?<!void )${name}\\(`, 'g');
  for (const m of source.matchAll(re)) {
    let depth = 1;
    let i = m.index + m[0].length;
    for (; i < source.length && depth > 0; i++) {
      const c = source[i];
      if (c === '"') {
        for (i++; i < source.length && source[i] !== '"'; i++) if (source[i] === '\\') i++;
      } else if (c === '(') depth++;
      else if (c === ')') depth--;
      else if (c === ',' && depth === 1) break;
    }
    const text = source.slice(m.index + m[0].length, depth === 0 ? i - 1 : i).trim();
    if (text) out.push({ text, line: source.slice(0, m.index).split('\n').length });
  }
  return out;
}

test('no status line of the PS5 and Xbox sources is built from a library\'s or the system\'s words, but for a cause in its place', () => {
  // The Xbox stream's own status ("status_text", the final status) has its own patterns in I18N.MSGS.
  const STREAM_STATUS = /^(status_text\(|final_status\.text$)/;
  for (const file of ['consoles/ps5/src/ps5/worker.cpp', 'consoles/xbox/src/xbox_native/source.cpp']) {
    const source = readFileSync(join(root, file), 'utf8');
    const calls = [...callArguments(source, 'status'), ...callArguments(source, 'fail')];
    assert.ok(calls.length > 5, `${file}: no status line found (the pattern is stale)`);
    // A cause goes in only as the "{error}" of a pattern ("PS5: {error}"): through because(pattern, cause) or
    // fail_because(pattern, error, wait), whose patterns are named constants with that place.
    const pattern = (name) => new RegExp(`constexpr std::string_view ${name} =\\s*"([^"]*)";`).exec(source)?.[1] ?? '';
    const causePatterns = (text, line) => {
      const names = text.match(/\bk\w+/g) ?? [];
      assert.ok(names.length > 0, `${file}:${line}: ${text} names no pattern`);
      for (const name of names) assert.match(pattern(name), /\{error\}/, `${file}:${line}: ${name} has no place for a cause`);
    };
    for (const { text, line } of callArguments(source, 'fail_because')) causePatterns(text, line);
    for (const { text, line } of calls) {
      if (text === 'std::move(text)') continue;  // the line handed on by fail()
      if (STREAM_STATUS.test(text)) continue;
      const because = /^because\(([^,]+),/.exec(text);
      if (because) {
        if (because[1] !== 'pattern') causePatterns(because[1], line);  // but fail_because's own, checked above
        continue;
      }
      // A phrase or pattern is put in whole: nothing is joined to it, and no error's or quit's text goes in.
      assert.doesNotMatch(text, /\+|\.error\(\)|\.reason\b|\.what\(\)/, `${file}:${line}: status(${text})`);
    }
  }
});
