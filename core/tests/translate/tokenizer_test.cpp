// Our reader of tokenizer.json: the committed fixture's golden lines (ids and decoded texts from the format's reference
// implementation, which agrees with the generator's plain second one; a tie of best totals among them), small
// vocabularies checkable by hand, and every unsupported part refused by name.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "json/reader.h"
#include "json/writer.h"
#include "support/files.h"
#include "translate/tokenizer.h"

namespace {

using translate::Tokenizer;

const std::string kFixtures = std::string(QV_TEST_DATA_DIR) + "/local";

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

// The fixture with the normaliser fix-up the loader makes (a Precompiled normaliser without a map is none).
Tokenizer fixture() {
  json::Result<json::Value> doc = json::parse(test_support::read_file(kFixtures + "/tokenizer.json"));
  EXPECT_TRUE(doc.ok());
  (*doc)["normalizer"] = json::Value();
  base::Result<Tokenizer> t = Tokenizer::from_json(*doc);
  EXPECT_TRUE(t.ok()) << t.error().text();
  return std::move(t).value();
}

TEST(Tokenizer, GoldenLinesEncodeAndDecodeAsTheReference) {
  const Tokenizer tok = fixture();
  std::ifstream in(kFixtures + "/golden.tsv");
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0) continue;
    const std::vector<std::string> cols = split(line, '\t');
    ASSERT_GE(cols.size(), 2u) << line;
    std::vector<std::uint32_t> want;
    for (const std::string& n : split(cols[1], ' ')) want.push_back(static_cast<std::uint32_t>(std::stoul(n)));
    base::Result<std::vector<std::uint32_t>> ids = tok.encode(cols[0], true);
    ASSERT_TRUE(ids.ok()) << cols[0];
    EXPECT_EQ(*ids, want) << cols[0];
    base::Result<std::string> back = tok.decode(*ids, true);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, cols.size() > 2 ? cols[2] : "") << cols[0];
    ++checked;
  }
  EXPECT_GE(checked, 10);
}

// A vocabulary small enough to check by hand.
std::string small_tokenizer(const std::string& vocab, const std::string& extra = "") {
  return R"({"added_tokens":[{"id":0,"content":"</s>","special":true},{"id":1,"content":"<unk>","special":true}],
    "normalizer":null,
    "pre_tokenizer":{"type":"Sequence","pretokenizers":[{"type":"WhitespaceSplit"},
        {"type":"Metaspace","replacement":"▁","prepend_scheme":"always","split":true}]},
    "post_processor":{"type":"TemplateProcessing","single":[{"Sequence":{"id":"A","type_id":0}},
        {"SpecialToken":{"id":"</s>","type_id":0}}],
        "special_tokens":{"</s>":{"id":"</s>","ids":[0],"tokens":["</s>"]}}},
    "decoder":{"type":"Metaspace","replacement":"▁","prepend_scheme":"always","split":true},)" +
         extra + R"("model":{"type":"Unigram","unk_id":1,"vocab":)" + vocab + "}}";
}

TEST(Tokenizer, ViterbiPicksTheBestTotalAndFusesUnknownRuns) {
  // ids:                        0       1        2      3      4     5       6     7
  const std::string vocab = R"([["</s>",0],["<unk>",0],["▁",-1],["▁ab",-5],["▁a",-1],["b",-1],["c",-2],["▁abc",-10]])";
  base::Result<Tokenizer> tok = Tokenizer::from_text(small_tokenizer(vocab));
  ASSERT_TRUE(tok.ok()) << tok.error().text();
  struct Case {
    std::string text;
    std::vector<std::uint32_t> ids;
    std::string decoded;
  } cases[] = {
      {"ab", {4, 5, 0}, "ab"},                 // ▁a + b = -2 beats ▁ab = -5
      {"abc", {4, 5, 6, 0}, "abc"},            // -4 beats ▁abc = -10 and ▁ab + c = -7
      {"a  b", {4, 2, 5, 0}, "a b"},           // words split at white space, each with its own ▁
      {"axyb", {4, 1, 5, 0}, "ab"},            // x and y have no piece: one fused unknown token, skipped in decoding
      {"", {0}, ""},
      {"b</s>a", {2, 5, 0, 4, 0}, "b a"},      // the special token is cut out of the raw text first
  };
  for (const Case& c : cases) {
    base::Result<std::vector<std::uint32_t>> ids = tok->encode(c.text, true);
    ASSERT_TRUE(ids.ok()) << c.text;
    EXPECT_EQ(*ids, c.ids) << c.text;
    EXPECT_EQ(*tok->decode(*ids, true), c.decoded) << c.text;
  }
  // without special tokens: no template, and decoding keeps them
  EXPECT_EQ(*tok->encode("ab", false), (std::vector<std::uint32_t>{4, 5}));
  const std::vector<std::uint32_t> with_end{4, 5, 0, 99};
  EXPECT_EQ(*tok->decode(with_end, false), "ab</s>");  // an id of no token is skipped
  EXPECT_EQ(tok->token_to_id("▁ab"), 3u);
  EXPECT_EQ(tok->token_to_id("</s>"), 0u);
  EXPECT_FALSE(tok->token_to_id("zz").has_value());
}

TEST(Tokenizer, TruncationKeepsRoomForTheEndToken) {
  const std::string vocab = R"([["</s>",0],["<unk>",0],["▁",-1],["▁a",-1],["b",-1]])";
  base::Result<Tokenizer> tok = Tokenizer::from_text(
      small_tokenizer(vocab, R"("truncation":{"max_length":3,"strategy":"LongestFirst","stride":0,"direction":"Right"},
                                "padding":{"strategy":"BatchLongest","pad_id":1},)"));
  ASSERT_TRUE(tok.ok()) << tok.error().text();
  EXPECT_EQ(*tok->encode("ab a b", true), (std::vector<std::uint32_t>{3, 4, 0}));
  EXPECT_EQ(*tok->encode("ab a b", false), (std::vector<std::uint32_t>{3, 4, 3}));
  EXPECT_EQ(*tok->encode("a", true), (std::vector<std::uint32_t>{3, 0}));
}

TEST(Tokenizer, UnknownCharacterWithoutUnknownTokenFails) {
  std::string doc = small_tokenizer(R"([["</s>",0],["▁",-1],["a",-1]])");
  doc.replace(doc.find(R"("unk_id":1)"), 10, R"("unk_id":null)");
  base::Result<Tokenizer> tok = Tokenizer::from_text(doc);
  ASSERT_TRUE(tok.ok()) << tok.error().text();
  EXPECT_TRUE(tok->encode("a", true).ok());
  EXPECT_FALSE(tok->encode("ax", true).ok());
}

TEST(Tokenizer, UnsupportedPartsAreRefusedByName) {
  json::Value base = *json::parse(test_support::read_file(kFixtures + "/tokenizer.json"));
  base["normalizer"] = json::Value();
  struct Case {
    const char* path;   // member to replace
    const char* value;  // its JSON
    const char* named;  // in the error text
  } cases[] = {
      {"normalizer", R"({"type":"Precompiled","precompiled_charsmap":"AAAA"})", "Precompiled with a character map"},
      {"normalizer", R"({"type":"NFKC"})", "normalizer NFKC"},
      {"pre_tokenizer", R"({"type":"ByteLevel"})", "pre-tokenizer ByteLevel"},
      {"pre_tokenizer", R"({"type":"Sequence","pretokenizers":[{"type":"Metaspace","replacement":"▁"},
                           {"type":"WhitespaceSplit"}]})", "pre-tokenizer WhitespaceSplit"},
      {"model", R"({"type":"BPE","vocab":{},"merges":[]})", "model BPE"},
      {"model", R"({"type":"Unigram","unk_id":0,"vocab":[["a",0]],"byte_fallback":true})", "byte fallback"},
      {"post_processor", R"({"type":"RobertaProcessing"})", "post-processor RobertaProcessing"},
      {"decoder", R"({"type":"WordPiece"})", "decoder WordPiece"},
      {"decoder", "null", "missing decoder"},
      {"truncation", R"({"max_length":512,"direction":"Left"})", "truncation"},
      {"padding", R"({"strategy":{"Fixed":512}})", "padding"},
      {"added_tokens", R"([{"id":0,"content":"</s>","single_word":true}])", "single_word"},
  };
  for (const Case& c : cases) {
    json::Value doc = base;
    doc[c.path] = *json::parse(c.value);
    base::Result<Tokenizer> tok = Tokenizer::from_json(doc);
    ASSERT_FALSE(tok.ok()) << c.path << " " << c.value;
    EXPECT_NE(tok.error().text().find(c.named), std::string::npos) << tok.error().text();
  }
  EXPECT_FALSE(Tokenizer::from_text("{").ok());
}

}  // namespace
