/*
 * Loads a Unigram tokenizer from its JSON description and converts text to token ids and back.
 * Loading refuses the options that encoding could not honour, so the methods that run later need
 * not check for them. read_model fills the vocabulary and build_trie turns it into a byte trie.
 * encode cuts the text at added tokens, encode_plain splits what lies between into words, and
 * unigram finds the best-scoring pieces of each word by walking that trie. decode needs only the
 * id tables and the decoder's settings.
 */
#include "translate/tokenizer.h"

#include <algorithm>
#include <limits>
#include <map>

#include "json/reader.h"
#include "text/text.h"

namespace translate {

namespace {

// Below the lowest piece score, for a character no piece covers.
constexpr double kUnknownPenalty = 10.0;

base::Error unsupported(std::string_view what) { return base::Error(std::string(what) + " isn't supported"); }

const std::string* type_of(const json::Value& v) {
  const json::Value* t = v.find("type");
  return t != nullptr ? t->as_string() : nullptr;
}

std::string type_name(const json::Value& v) {
  const std::string* t = type_of(v);
  return t != nullptr ? *t : std::string("without a type");
}

// A missing, null or non-boolean member gives the fallback, so a wrongly typed option is not
// reported.
bool flag(const json::Value& v, std::string_view key, bool fallback) {
  const json::Value* f = v.find(key);
  if (f == nullptr || f->is_null()) return fallback;
  return f->as_bool().value_or(fallback);
}

// Nothing for a missing value, one that isn't an unsigned integer, or one above 4294967295;
// callers turn that into an error where the number is required.
std::optional<std::uint32_t> u32_of(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  std::optional<std::uint64_t> u = v->as_u64();
  if (!u || *u > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*u);
}

// Works on a copy of the position, so the caller's stays where it is. pos must be inside the
// string.
bool is_space_at(std::string_view s, std::size_t pos) {
  std::size_t p = pos;
  return text::is_whitespace(text::next_char(s, p));
}

}  // namespace

base::Result<Tokenizer> Tokenizer::from_text(std::string_view text) {
  json::Result<json::Value> doc = json::parse(text);
  if (!doc) return base::Error(doc.error().text());
  return from_json(*doc);
}

// Reads the sections one after another into a new Tokenizer and returns at the first problem, so a
// half-loaded one never reaches the caller. Optional sections may be missing or null; the model
// and the decoder may not.
base::Result<Tokenizer> Tokenizer::from_json(const json::Value& doc) {
  if (doc.as_object() == nullptr) return base::Error("the file is not a JSON object");
  Tokenizer t;

  // Truncation from the right without stride is applied; padding to the longest of a batch changes nothing for
  // one text. Other forms are refused.
  if (const json::Value* tr = doc.find("truncation"); tr != nullptr && !tr->is_null()) {
    std::optional<std::uint32_t> max = u32_of(tr->find("max_length"));
    const json::Value* dir = tr->find("direction");
    const json::Value* stride = tr->find("stride");
    // A missing direction counts as "Right" and a missing stride as 0. A stride that isn't an
    // unsigned integer is read as 1 and so refused.
    if (!max || (dir != nullptr && (dir->as_string() == nullptr || *dir->as_string() != "Right")) ||
        (stride != nullptr && stride->as_u64().value_or(1) != 0)) {
      return unsupported("this truncation");
    }
    t.max_length_ = *max;
  }
  if (const json::Value* pad = doc.find("padding"); pad != nullptr && !pad->is_null()) {
    const json::Value* strategy = pad->find("strategy");
    if (strategy == nullptr || strategy->as_string() == nullptr || *strategy->as_string() != "BatchLongest") {
      return unsupported("this padding");
    }
  }

  if (const json::Value* added = doc.find("added_tokens"); added != nullptr && !added->is_null()) {
    const json::Array* list = added->as_array();
    if (list == nullptr) return base::Error("added_tokens is not a list");
    for (const json::Value& a : *list) {
      const json::Value* content = a.find("content");
      std::optional<std::uint32_t> id = u32_of(a.find("id"));
      // Empty content has to be refused: it would match at every position in encode, which would
      // then never move forward.
      if (content == nullptr || content->as_string() == nullptr || content->as_string()->empty() || !id) {
        return base::Error("an added token without its content or id");
      }
      // encode looks for added tokens at any byte without regard to word borders, so this option
      // could not be kept.
      if (flag(a, "single_word", false)) return unsupported("the added token option single_word");
      AddedToken tok{.content = *content->as_string(),
                     .id = *id,
                     .special = flag(a, "special", false),
                     .lstrip = flag(a, "lstrip", false),
                     .rstrip = flag(a, "rstrip", false)};
      t.added_ids_[tok.content] = tok.id;
      // Stores the index the token is about to get, so it must run before the push_back. When a
      // content or an id is repeated, the lookup tables answer with the last one.
      t.added_by_id_[tok.id] = t.added_.size();
      t.added_.push_back(std::move(tok));
    }
  }

  // Encoding works on the text exactly as given, so a file that asks for any normalizer is
  // refused.
  if (const json::Value* n = doc.find("normalizer"); n != nullptr && !n->is_null()) {
    if (type_name(*n) == "Precompiled") return unsupported("the normalizer Precompiled with a character map");
    return unsupported("the normalizer " + type_name(*n));
  }

  // Shared by the pre-tokenizer and the decoder, so both accept the same forms. Without a
  // prepend_scheme the replacement is always prepended.
  auto read_metaspace = [](const json::Value& m, Metaspace& out) -> base::Status {
    const json::Value* r = m.find("replacement");
    const std::string* rep = r != nullptr ? r->as_string() : nullptr;
    // One character, though it may take several bytes; later code uses its byte length and never
    // assumes 1.
    if (rep == nullptr || text::char_count(*rep) != 1) return base::Error("a Metaspace replacement that is not one character");
    out.replacement = *rep;
    out.prepend = Prepend::Always;
    if (const json::Value* p = m.find("prepend_scheme"); p != nullptr && !p->is_null()) {
      const std::string* s = p->as_string();
      if (s != nullptr && *s == "always") out.prepend = Prepend::Always;
      else if (s != nullptr && *s == "first") out.prepend = Prepend::First;
      else if (s != nullptr && *s == "never") out.prepend = Prepend::Never;
      else return unsupported("the Metaspace prepend_scheme " + (s != nullptr ? *s : std::string("value")));
    }
    // Comes after prepend_scheme on purpose: add_prefix_space false overrides whatever the scheme
    // said.
    if (!flag(m, "add_prefix_space", true)) out.prepend = Prepend::Never;
    out.split = flag(m, "split", true);
    return {};
  };

  if (const json::Value* p = doc.find("pre_tokenizer"); p != nullptr && !p->is_null()) {
    // A single pre-tokenizer is treated as a list of one, so the order check below serves both
    // forms.
    std::vector<const json::Value*> steps;
    if (type_name(*p) == "Sequence") {
      const json::Value* list = p->find("pretokenizers");
      if (list == nullptr || list->as_array() == nullptr) return base::Error("a Sequence pre-tokenizer without its list");
      for (const json::Value& s : *list->as_array()) steps.push_back(&s);
    } else {
      steps.push_back(p);
    }
    // WhitespaceSplit, then Metaspace: each at most once, in this order.
    std::size_t k = 0;
    if (k < steps.size() && type_name(*steps[k]) == "WhitespaceSplit") {
      t.whitespace_split_ = true;
      ++k;
    }
    if (k < steps.size() && type_name(*steps[k]) == "Metaspace") {
      Metaspace m;
      if (base::Status s = read_metaspace(*steps[k], m); !s) return s.error();
      t.pre_metaspace_ = std::move(m);
      ++k;
    }
    // Whatever is left is out of place. For Metaspace followed by WhitespaceSplit, the first is
    // taken and the second is refused here, because encode_plain can only split first and replace
    // afterwards.
    if (k < steps.size()) return unsupported("the pre-tokenizer " + type_name(*steps[k]) + " here");
  }

  const json::Value* model = doc.find("model");
  if (model == nullptr || model->as_object() == nullptr) return base::Error("no model");
  if (base::Status s = t.read_model(*model); !s) return s.error();

  if (const json::Value* post = doc.find("post_processor"); post != nullptr && !post->is_null()) {
    if (type_name(*post) != "TemplateProcessing") return unsupported("the post-processor " + type_name(*post));
    const json::Value* single = post->find("single");
    const json::Value* specials = post->find("special_tokens");
    if (single == nullptr || single->as_array() == nullptr) return base::Error("a TemplateProcessing without its template");
    // Turns the template into an ordered list in which a piece is either the place of the text's
    // ids or a fixed run of ids. encode later writes them out in this order.
    for (const json::Value& item : *single->as_array()) {
      if (const json::Value* seq = item.find("Sequence")) {
        const json::Value* id = seq->find("id");
        if (id == nullptr || id->as_string() == nullptr || *id->as_string() != "A") {
          return unsupported("a template sequence other than A");
        }
        t.template_.push_back({.sequence = true, .ids = {}});
      } else if (const json::Value* sp = item.find("SpecialToken")) {
        const json::Value* id = sp->find("id");
        const std::string* name = id != nullptr ? id->as_string() : nullptr;
        // The ids come from the template's own special_tokens table, looked up by name, and not
        // from the vocabulary.
        const json::Value* entry = name != nullptr && specials != nullptr ? specials->find(*name) : nullptr;
        const json::Value* ids = entry != nullptr ? entry->find("ids") : nullptr;
        if (ids == nullptr || ids->as_array() == nullptr) return base::Error("a template special token without its ids");
        TemplatePiece piece;
        for (const json::Value& v : *ids->as_array()) {
          std::optional<std::uint32_t> u = u32_of(&v);
          if (!u) return base::Error("a template special token id out of range");
          piece.ids.push_back(*u);
        }
        t.template_.push_back(std::move(piece));
      } else {
        return unsupported("a template piece of another kind");
      }
    }
    t.has_template_ = true;
  }

  // Required even though encoding doesn't use it: decode takes the replacement character and the
  // rule for the first token from here.
  const json::Value* dec = doc.find("decoder");
  if (dec == nullptr || dec->is_null()) return unsupported("a missing decoder");
  if (type_name(*dec) != "Metaspace") return unsupported("the decoder " + type_name(*dec));
  if (base::Status s = read_metaspace(*dec, t.decoder_); !s) return s.error();

  return t;
}

// A piece's id is its position in the list. Pieces, scores and the lookup table must be complete
// before build_trie, which reads them.
base::Status Tokenizer::read_model(const json::Value& model) {
  if (type_name(model) != "Unigram") return unsupported("the model " + type_name(model));
  if (flag(model, "byte_fallback", false)) return unsupported("the Unigram byte fallback");
  const json::Value* vocab = model.find("vocab");
  if (vocab == nullptr || vocab->as_array() == nullptr) return base::Error("a Unigram model without its vocabulary");
  const json::Array& list = *vocab->as_array();
  // The trie keeps piece ids as signed 32-bit numbers with -1 for none, so larger ids would not
  // fit.
  if (list.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return base::Error("a vocabulary too large");
  }
  pieces_.reserve(list.size());
  scores_.reserve(list.size());
  piece_ids_.reserve(list.size());
  double min_score = std::numeric_limits<double>::max();
  for (const json::Value& entry : list) {
    const json::Array* pair = entry.as_array();
    if (pair == nullptr || pair->size() != 2 || (*pair)[0].as_string() == nullptr || !(*pair)[1].as_f64()) {
      return base::Error("a vocabulary entry that is not a piece and its score");
    }
    const double score = *(*pair)[1].as_f64();
    min_score = std::min(min_score, score);
    // A repeated piece keeps both positions in the list, but the lookup answers with the last.
    piece_ids_[*(*pair)[0].as_string()] = static_cast<std::uint32_t>(pieces_.size());
    pieces_.push_back(*(*pair)[0].as_string());
    scores_.push_back(score);
  }
  if (pieces_.empty()) return base::Error("an empty vocabulary");
  // The unknown token is optional. Without one, loading succeeds and encoding fails only when a
  // character has no piece.
  if (const json::Value* unk = model.find("unk_id"); unk != nullptr && !unk->is_null()) {
    unk_id_ = u32_of(unk);
    if (!unk_id_ || *unk_id_ >= pieces_.size()) return base::Error("the unknown token's id is outside the vocabulary");
  }
  // With a lowest score of -12.5 this is -22.5, so taking a character as unknown costs more than
  // any single piece. It relies on the check for an empty vocabulary above, which ensures that
  // min_score was set.
  unk_score_ = min_score - kUnknownPenalty;
  build_trie();
  return {};
}

// Works on bytes, so a character of several bytes takes several steps. Pieces "a", "ab" and "b"
// give node 0 (the root) edges to 1 and 3, and node 1 an edge to 2; flattened, the root's run is
// edges 0 and 1, and node 1's run is edge 2.
void Tokenizer::build_trie() {
  // A growing trie with ordered children, flattened breadth first into sorted edge runs.
  struct Build {
    std::int32_t piece = -1;
    std::map<std::uint8_t, std::uint32_t> next;
  };
  std::vector<Build> b(1);
  for (std::size_t id = 0; id < pieces_.size(); ++id) {
    const std::string& p = pieces_[id];
    // An empty piece would mark the root itself as a piece.
    if (p.empty()) continue;
    std::uint32_t at = 0;
    for (unsigned char c : p) {
      auto it = b[at].next.find(c);
      if (it == b[at].next.end()) {
        // Growing b may move its nodes, so they are addressed by index and the iterator is taken
        // anew from b[at].
        b.emplace_back();
        it = b[at].next.emplace(c, static_cast<std::uint32_t>(b.size() - 1)).first;
      }
      at = it->second;
    }
    // a repeated piece answers with its last id, like the vocabulary lookup
    b[at].piece = static_cast<std::int32_t>(piece_ids_.at(p));
  }
  // Nodes keep the index they were created with, so the child numbers stored in the edges stay
  // valid.
  nodes_.assign(b.size(), Node{});
  edges_.clear();
  edges_.reserve(b.size());
  for (std::size_t i = 0; i < b.size(); ++i) {
    nodes_[i].piece = b[i].piece;
    nodes_[i].first = static_cast<std::uint32_t>(edges_.size());
    nodes_[i].count = static_cast<std::uint32_t>(b[i].next.size());
    // The map yields its bytes in ascending order, which the binary search in unigram needs.
    for (const auto& [byte, to] : b[i].next) edges_.push_back({byte, to});
  }
}

// Added tokens come before the vocabulary, so an added token that is also a piece answers with its
// added id. decode gives them the same precedence.
std::optional<std::uint32_t> Tokenizer::token_to_id(std::string_view token) const {
  if (auto it = added_ids_.find(std::string(token)); it != added_ids_.end()) return it->second;
  if (auto it = piece_ids_.find(std::string(token)); it != piece_ids_.end()) return it->second;
  return std::nullopt;
}

// Finds the split of the word with the highest sum of scores. best[i] holds the best way to cover
// the first i bytes and where its last piece starts; positions are handled from left to right, so
// best[pos] is final when it is extended. With "a" and "b" at -1 and "ab" at -1.5, "ab" reaches
// the end with -1.5 against -2 for two pieces, and wins.
base::Status Tokenizer::unigram(std::string_view word, std::vector<std::uint32_t>& out) const {
  if (word.empty()) return {};
  if (nodes_.empty()) return base::Error("no vocabulary");
  struct Best {
    double score = 0;
    std::int64_t start = -1;  // -1: no path ends here yet
    std::uint32_t id = 0;
    bool unknown = false;
  };
  const std::size_t n = word.size();
  std::vector<Best> best(n + 1);
  // Makes the empty beginning a reachable position with score 0; without it no piece could start.
  best[0].start = 0;
  std::size_t pos = 0;
  while (pos < n) {
    std::size_t next = pos;
    text::next_char(word, next);
    const std::size_t char_len = next - pos;
    const double here = best[pos].score;
    bool single = false;
    if (best[pos].start >= 0) {
      std::uint32_t node = 0;
      // Follows the trie from here as far as the word allows, so each piece that starts at this
      // position is met in one walk, shorter ones first.
      for (std::size_t k = pos; k < n; ++k) {
        const Node& nd = nodes_[node];
        const Edge* lo = edges_.data() + nd.first;
        const Edge* hi = lo + nd.count;
        const unsigned char c = static_cast<unsigned char>(word[k]);
        const Edge* e = std::lower_bound(lo, hi, c, [](const Edge& a, unsigned char v) { return a.byte < v; });
        if (e == hi || e->byte != c) break;
        node = e->to;
        const std::int32_t piece = nodes_[node].piece;
        // The path so far is only the beginning of longer pieces.
        if (piece < 0) continue;
        const std::size_t end = k + 1;
        const double cand = here + scores_[static_cast<std::size_t>(piece)];
        Best& target = best[end];
        // Strictly greater, so on equal scores the path whose last piece starts earlier stays:
        // with "ab" at -2 and "a" and "b" at -1 each, the result is "ab".
        if (target.start < 0 || cand > target.score) {
          target = {cand, static_cast<std::int64_t>(pos), static_cast<std::uint32_t>(piece), false};
        }
        // A piece covers exactly this character, so it needs no unknown token.
        if (end - pos == char_len) single = true;
      }
      // Steps over a character that has no piece of its own, which keeps the next character
      // reachable. The id 0 used when there is no unknown token is never output, because the flag
      // leads to an error below.
      if (!single) {
        const double cand = here + unk_score_;
        Best& target = best[next];
        if (target.start < 0 || cand > target.score) {
          target = {cand, static_cast<std::int64_t>(pos), unk_id_.value_or(0), true};
        }
      }
    }
    pos = next;
  }
  // Back from the end; runs of unknown tokens fuse into one.
  std::vector<std::pair<std::uint32_t, bool>> rev;
  for (std::size_t end = n; end > 0;) {
    const Best& b = best[end];
    if (b.start < 0) return base::Error("no segmentation of a word");
    // Collected from last to first. An unknown entry directly after another is dropped, so three
    // uncovered characters in a row give one unknown id.
    if (!(b.unknown && !rev.empty() && rev.back().second)) rev.emplace_back(b.id, b.unknown);
    end = static_cast<std::size_t>(b.start);
  }
  for (auto it = rev.rbegin(); it != rev.rend(); ++it) {
    if (it->second && !unk_id_) return base::Error("a character outside the vocabulary, and no unknown token");
    out.push_back(it->first);
  }
  return {};
}

// Appends the ids of a stretch of text without added tokens. at_start says whether the stretch
// begins the original text, which matters only when the replacement is prepended to the first word
// alone.
base::Status Tokenizer::encode_plain(std::string_view text, bool at_start, std::vector<std::uint32_t>& out) const {
  // Words: split at white space (removed) when asked; each word keeps whether it begins the original text.
  std::vector<std::pair<std::string_view, bool>> words;
  if (whitespace_split_) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      while (pos < text.size() && is_space_at(text, pos)) text::next_char(text, pos);
      const std::size_t begin = pos;
      while (pos < text.size() && !is_space_at(text, pos)) text::next_char(text, pos);
      // A word counts as first only if it starts at byte 0. In " hi" the word starts at byte 1, so
      // under Prepend::First it gets no replacement in front.
      if (pos > begin) words.emplace_back(text.substr(begin, pos - begin), at_start && begin == 0);
    }
  } else if (!text.empty()) {
    words.emplace_back(text, at_start);
  }
  std::string buf;
  for (const auto& [word, first] : words) {
    if (!pre_metaspace_) {
      if (base::Status st = unigram(word, out); !st) return st;
      continue;
    }
    const Metaspace& m = *pre_metaspace_;
    buf.clear();
    for (std::size_t pos = 0; pos < word.size();) {
      const std::size_t begin = pos;
      const char32_t c = text::next_char(word, pos);
      // Only the plain space is replaced; other white space, such as a tab, is copied as it is.
      if (c == U' ') buf += m.replacement;
      else buf.append(word.substr(begin, pos - begin));
    }
    // A word that already begins with the replacement gets no second one.
    const bool starts = buf.compare(0, m.replacement.size(), m.replacement) == 0;
    if (!starts && (m.prepend == Prepend::Always || (m.prepend == Prepend::First && first))) {
      buf.insert(0, m.replacement);
    }
    if (!m.split) {
      if (base::Status st = unigram(buf, out); !st) return st;
      continue;
    }
    // each replacement character starts a new piece
    const std::string_view all(buf);
    std::size_t start = 0;
    // The search starts at 1 so that a leading replacement stays with its word: with "▁" as
    // replacement, "▁a▁b" gives "▁a" and "▁b". Two in a row are split as well, "▁▁a" into "▁" and
    // "▁a".
    for (std::size_t p = all.find(m.replacement, 1); p != std::string_view::npos; p = all.find(m.replacement, p + 1)) {
      if (p > start) {
        if (base::Status st = unigram(all.substr(start, p - start), out); !st) return st;
      }
      start = p;
    }
    if (start < all.size()) {
      if (base::Status st = unigram(all.substr(start), out); !st) return st;
    }
  }
  return {};
}

// Alternates between plain text and added tokens, then truncates, then applies the template. done
// and pos only move forward, and text before done is not looked at again.
base::Result<std::vector<std::uint32_t>> Tokenizer::encode(std::string_view text, bool add_special_tokens) const {
  std::vector<std::uint32_t> ids;
  // Added tokens first: the leftmost match, the longest there, each with its stripping of white space around.
  std::size_t done = 0;  // text before this byte is handled
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const AddedToken* found = nullptr;
    std::size_t found_at = 0;
    for (std::size_t p = pos; p < text.size() && found == nullptr; ++p) {
      for (const AddedToken& a : added_) {
        // All added tokens are compared at one position before the search moves on. With "<a>" and
        // "<a><b>" both added, the text "<a><b>" gives the second; of equally long ones the
        // earlier in the list stays.
        if (text.compare(p, a.content.size(), a.content) == 0 && (found == nullptr || a.content.size() > found->content.size())) {
          found = &a;
          found_at = p;
        }
      }
    }
    if (found == nullptr) break;
    std::size_t begin = found_at;
    std::size_t end = found_at + found->content.size();
    if (found->lstrip) {
      // Goes back no further than done, so white space already taken by the previous token is not
      // handled twice.
      while (begin > done) {
        std::size_t b = begin;
        if (!text::is_whitespace(text::prev_char(text, b))) break;
        begin = b;
      }
    }
    if (found->rstrip) {
      while (end < text.size() && is_space_at(text, end)) text::next_char(text, end);
    }
    // The stretch may be empty, which adds nothing. White space taken in by lstrip or rstrip lies
    // outside it and is dropped.
    if (base::Status st = encode_plain(text.substr(done, begin - done), done == 0, ids); !st) return st.error();
    ids.push_back(found->id);
    done = end;
    pos = end;
  }
  if (base::Status st = encode_plain(text.substr(done), done == 0, ids); !st) return st.error();
  if (max_length_) {
    // the template's own tokens count against the limit
    std::size_t extra = 0;
    if (add_special_tokens && has_template_) {
      for (const TemplatePiece& p : template_) extra += p.ids.size();
    }
    // Truncation must come before the template, or it would cut off the closing special tokens.
    // With a limit of 512 and one template token, 511 ids of the text remain; if the template
    // alone uses up the limit, none do.
    const std::size_t room = *max_length_ > extra ? *max_length_ - extra : 0;
    if (ids.size() > room) ids.resize(room);
  }
  if (!add_special_tokens || !has_template_) return ids;
  std::vector<std::uint32_t> out;
  for (const TemplatePiece& p : template_) {
    if (p.sequence) out.insert(out.end(), ids.begin(), ids.end());
    else out.insert(out.end(), p.ids.begin(), p.ids.end());
  }
  return out;
}

// Joins the tokens' texts and turns the replacement back into spaces. With "▁" as replacement,
// "▁Hello" and "▁world" give "Hello world".
base::Result<std::string> Tokenizer::decode(std::span<const std::uint32_t> ids, bool skip_special_tokens) const {
  std::string out;
  bool first = true;
  for (std::uint32_t id : ids) {
    const std::string* token = nullptr;
    if (auto it = added_by_id_.find(id); it != added_by_id_.end()) {
      // Leaves first unchanged, so after a skipped special token the next one still counts as the
      // first and loses its leading space.
      if (skip_special_tokens && added_[it->second].special) continue;
      token = &added_[it->second].content;
    } else if (id < pieces_.size()) {
      token = &pieces_[id];
    } else {
      // An id known to neither table is passed over without an error.
      continue;
    }
    // The replacement becomes a space, except in the first token, where it is dropped.
    const std::string& rep = decoder_.replacement;
    // Applies to each replacement in the first token, not just a leading one. With Prepend::Never
    // none was added in encoding, so the first token keeps its spaces.
    const bool drop = first && decoder_.prepend != Prepend::Never;
    for (std::size_t p = 0; p < token->size();) {
      if (token->compare(p, rep.size(), rep) == 0) {
        if (!drop) out += ' ';
        p += rep.size();
      } else {
        // Copied byte by byte, so a token's characters pass through unchanged whatever their
        // length.
        out += (*token)[p++];
      }
    }
    first = false;
  }
  return out;
}

}  // namespace translate
