// Checks golden.tsv against the reference implementation of the tokenizer.json format (the npm package
// "tokenizers", installed in a scratch folder, never a dependency of the project) and fills in the lines that the
// generator's second implementation left open ("-": equal best totals). The tokenizer is read with the loader's
// fix-up: a Precompiled normaliser without a character map is none. Run after make_fixtures.py:
//   NODE_PATH=/scratch/node_modules node make_golden.js
const fs = require('fs');
const path = require('path');
const { Tokenizer } = require('tokenizers');

(async () => {
  const doc = JSON.parse(fs.readFileSync(path.join(__dirname, 'tokenizer.json'), 'utf8'));
  doc.normalizer = null;
  const tok = Tokenizer.fromString(JSON.stringify(doc));
  const file = path.join(__dirname, 'golden.tsv');
  const out = [];
  let differ = 0;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (line === '' || line.startsWith('#')) {
      if (line !== '') out.push(line);
      continue;
    }
    const [text, ids, decoded] = line.split('\t');
    const enc = await tok.encode(text, null, { addSpecialTokens: true });
    const want = Array.from(enc.getIds()).join(' ');
    const back = await tok.decode(enc.getIds(), true);
    if (ids !== '-' && (ids !== want || (decoded || '') !== back)) {
      differ++;
      console.error('differs: ' + JSON.stringify(text) + ' ours ' + ids + ' reference ' + want);
    }
    out.push(text + '\t' + want + '\t' + back);
  }
  fs.writeFileSync(file, out.join('\n') + '\n');
  if (differ) process.exit(1);
})();
