#include "screens/word_store.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "ocr/text_tests.h"
#include "screens/word_keys.h"
#include "text/text.h"

namespace screens {

namespace {

std::string words_key(std::string_view game, std::string_view language) {
  std::string key;
  key.reserve(game.size() + 1 + language.size());
  key.append(game);
  key += '/';
  key.append(language);
  return key;
}

// Whether the texts can be cut after byte k: at least k bytes, and the byte after the k-th (if any) starts a
// character.
bool cuttable(std::string_view s, std::size_t k) {
  return s.size() >= k && (s.size() == k || (static_cast<unsigned char>(s[k]) & 0xC0) != 0x80);
}

// Whether the first k bytes of two texts agree: both cut after byte k with equal starts, or neither can be cut.
bool starts_agree(std::string_view a, std::string_view b, std::size_t k) {
  const bool ca = cuttable(a, k), cb = cuttable(b, k);
  if (ca && cb) return a.substr(0, k) == b.substr(0, k);
  return !ca && !cb;
}

struct CloseWord {
  std::size_t index;
  double score;
};

// 1 - Levenshtein distance / the longer length of two character sequences; 0 when either is empty.
double similarity_of_chars(std::u32string_view a, std::u32string_view b) {
  if (a.empty() || b.empty()) return 0.0;
  return 1.0 - static_cast<double>(text::levenshtein(a, b)) / static_cast<double>(std::max(a.size(), b.size()));
}

// The searched word: its key and the key's characters.
struct Query {
  std::string_view key;
  std::u32string_view chars;
};

// The score of a menu word's key (n, its characters n_chars) as a candidate for the query, or none when it is no
// candidate.
std::optional<double> close_score(std::string_view n, std::u32string_view n_chars, const Query& q) {
  if (n.size() < 4 || !starts_agree(n, q.key, 3)) return std::nullopt;
  const std::size_t diff = n.size() > q.key.size() ? n.size() - q.key.size() : q.key.size() - n.size();
  if (diff > 4) return std::nullopt;
  const double score = similarity_of_chars(n_chars, q.chars);
  const double threshold = starts_agree(n, q.key, 4) ? 0.5 : 0.6;
  if (score < threshold) return std::nullopt;
  return score;
}

using Keys = std::vector<std::string>;
using KeyChars = std::vector<std::u32string>;

// The first candidate among the menu words' keys from `from` on.
std::optional<CloseWord> first_close_word(const Keys& keys, const KeyChars& chars, const Query& q, std::size_t from) {
  for (std::size_t i = from; i < keys.size(); ++i) {
    if (auto s = close_score(keys[i], chars[i], q)) return CloseWord{i, *s};
  }
  return std::nullopt;
}

// The best candidate after `best`: a higher score wins, the later one on a tie.
CloseWord best_close_word(const Keys& keys, const KeyChars& chars, const Query& q, CloseWord best) {
  for (std::size_t i = best.index + 1; i < keys.size(); ++i) {
    if (auto s = close_score(keys[i], chars[i], q); s && *s >= best.score) best = {i, *s};
  }
  return best;
}

}  // namespace

double word_similarity(std::string_view a, std::string_view b) {
  return similarity_of_chars(text::chars(a), text::chars(b));
}

void ScreenWords::install_words(std::string_view game, std::string_view language, WordList menu, WordList buttons,
                                WordList tabs) {
  Lists made{words_key(game, language), std::move(menu), std::move(buttons), std::move(tabs), {}, {}, {}, {}};
  for (const auto& p : made.menu) {
    made.menu_letters.push_back(letters_key(p.en));
    made.menu_words.push_back(word_key(p.en));
    made.menu_word_chars.push_back(text::chars(made.menu_words.back()));
  }
  for (const auto& p : made.buttons) made.button_letters.push_back(letters_key(p.en));
  auto lists = std::make_shared<const Lists>(std::move(made));
  std::shared_ptr<const Lists> old;
  {
    base::WriterLock lock(slot_mutex_);
    old = std::exchange(slot_, std::move(lists));
  }
  // `old` is freed here, outside the lock, unless a caller still holds its lists
}

void ScreenWords::select_words_key(std::string_view game, std::string_view language) {
  std::string key = words_key(game, language);
  {
    base::ReaderLock lock(key_mutex_);
    if (selected_ == key) return;
  }
  base::WriterLock lock(key_mutex_);
  selected_ = std::move(key);
}

std::shared_ptr<const ScreenWords::Lists> ScreenWords::selected_lists() const {
  base::ReaderLock slot_lock(slot_mutex_);
  base::ReaderLock key_lock(key_mutex_);
  if (slot_->key != selected_) return nullptr;
  return slot_;
}

std::shared_ptr<const WordList> ScreenWords::word_list(std::uint32_t list) const {
  static const auto empty = std::make_shared<const WordList>();
  const auto lists = selected_lists();
  if (!lists || list > kTabWords) return empty;
  const WordList& l = list == kMenuWords ? lists->menu : list == kButtonWords ? lists->buttons : lists->tabs;
  return std::shared_ptr<const WordList>(lists, &l);
}

std::string ScreenWords::selected_language() const {
  base::ReaderLock lock(key_mutex_);
  const std::size_t slash = selected_.rfind('/');
  return slash == std::string::npos ? selected_ : selected_.substr(slash + 1);
}

std::optional<std::string> ScreenWords::button_word(std::string_view word) const {
  const auto lists = selected_lists();
  if (!lists) return std::nullopt;
  const std::string key = letters_key(word);
  for (std::size_t i = 0; i < lists->buttons.size(); ++i) {
    if (lists->button_letters[i] == key) return lists->buttons[i].tr;
  }
  return std::nullopt;
}

std::optional<std::string> ScreenWords::menu_word(std::string_view text) const {
  const auto lists = selected_lists();
  if (!lists) return std::nullopt;
  const std::string key = letters_key(text);
  const auto& keys = lists->menu_letters;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return lists->menu[i].tr;
  }
  if (keys.empty() || key.size() <= 7) return std::nullopt;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (ocr::similar_text(keys[i], key)) return lists->menu[i].tr;
  }
  return std::nullopt;
}

std::shared_ptr<const WordPair> ScreenWords::closest_known_word(std::string_view word) const {
  const std::string q = word_key(word);
  if (q.size() <= 2) return nullptr;
  const auto lists = selected_lists();
  if (!lists) return nullptr;
  const auto& keys = lists->menu_words;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == q) return std::shared_ptr<const WordPair>(lists, &lists->menu[i]);
  }
  const std::u32string q_chars = text::chars(q);
  const Query query{q, q_chars};
  const auto first = first_close_word(keys, lists->menu_word_chars, query, 0);
  if (!first) return nullptr;
  const CloseWord best = best_close_word(keys, lists->menu_word_chars, query, *first);
  return std::shared_ptr<const WordPair>(lists, &lists->menu[best.index]);
}

}  // namespace screens
