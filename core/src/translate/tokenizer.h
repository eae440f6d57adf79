// The text tokenizer of the local translation models: our own reader of a tokenizer.json file, for the form the
// published ONNX conversions of those models use.
//
//   base::Result<Tokenizer> tok = Tokenizer::from_text(file_text);      // an unsupported part fails, naming it
//   base::Result<std::vector<std::uint32_t>> ids = tok->encode("Hello there", true);   // ... </s>
//   base::Result<std::string> back = tok->decode(*ids, true);           // "Hello there"
//
// Supported: truncation from the right; padding to the longest of a batch (nothing for one text); added tokens (matched in the raw text, leftmost and longest first, with their lstrip/rstrip flags); no
// normaliser; the pre-tokenisers WhitespaceSplit and Metaspace, alone or in a Sequence; the Unigram model (the best
// segmentation by Viterbi over the pieces' scores, characters no piece covers becoming the unknown token, runs of
// unknown tokens fused into one); TemplateProcessing for single texts; the Metaspace decoder. Anything else, and any
// option of these that changes the result in a way not built here, fails with a text naming it, never with a wrong
// encoding. A tokenizer is read-only after it is made and may be shared between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace translate {

class Tokenizer {
 public:
  Tokenizer() = default;  // empty: encodes nothing, decodes nothing
  // From the parsed file; the error names the unsupported or malformed part.
  static base::Result<Tokenizer> from_json(const json::Value& doc);
  // From the file's text: the parser's message for text that is no JSON.
  static base::Result<Tokenizer> from_text(std::string_view text);

  // The id of a token of the added tokens or the model's vocabulary.
  std::optional<std::uint32_t> token_to_id(std::string_view token) const;
  // The number of the model's pieces.
  std::size_t vocab_size() const noexcept { return pieces_.size(); }

  // The ids of the text; with `add_special_tokens`, the post-processor's template around them.
  base::Result<std::vector<std::uint32_t>> encode(std::string_view text, bool add_special_tokens) const;
  // The text of the ids; with `skip_special_tokens`, the special added tokens are left out. Ids of no token are
  // skipped.
  base::Result<std::string> decode(std::span<const std::uint32_t> ids, bool skip_special_tokens) const;

 private:
  struct AddedToken {
    std::string content;
    std::uint32_t id = 0;
    bool special = false;
    bool lstrip = false;
    bool rstrip = false;
  };
  enum class Prepend : std::uint8_t { Always, First, Never };
  struct Metaspace {
    std::string replacement;  // one character
    Prepend prepend = Prepend::Always;
    bool split = true;
  };
  struct TemplatePiece {
    bool sequence = false;             // the text's own ids
    std::vector<std::uint32_t> ids;    // a special token's ids
  };
  // A byte trie of the pieces: each node's edges are a sorted run of `edges_`.
  struct Node {
    std::int32_t piece = -1;  // the id of the piece ending here
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  struct Edge {
    std::uint8_t byte = 0;
    std::uint32_t to = 0;
  };

  base::Status read_model(const json::Value& model);
  void build_trie();
  // Appends the model's ids of one pre-tokenised word.
  base::Status unigram(std::string_view word, std::vector<std::uint32_t>& out) const;
  // Appends the ids of a stretch of text between added tokens; `at_start` when it begins the original text.
  base::Status encode_plain(std::string_view text, bool at_start, std::vector<std::uint32_t>& out) const;

  std::vector<AddedToken> added_;
  std::unordered_map<std::string, std::uint32_t> added_ids_;
  std::unordered_map<std::uint32_t, std::size_t> added_by_id_;  // index into added_

  bool whitespace_split_ = false;
  std::optional<Metaspace> pre_metaspace_;
  Metaspace decoder_;

  std::vector<std::string> pieces_;
  std::vector<double> scores_;
  std::unordered_map<std::string, std::uint32_t> piece_ids_;  // the last id of a repeated piece
  std::optional<std::uint32_t> unk_id_;
  double unk_score_ = 0;
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;

  std::optional<std::size_t> max_length_;  // truncation: the most ids of an encoding, special tokens included
  bool has_template_ = false;
  std::vector<TemplatePiece> template_;
};

}  // namespace translate
