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

// The score of a menu word's key n as a candidate for the key q, or none when it is no candidate.
std::optional<double> close_score(std::string_view n, std::string_view q) {
  if (n.size() < 4 || !starts_agree(n, q, 3)) return std::nullopt;
  const std::size_t diff = n.size() > q.size() ? n.size() - q.size() : q.size() - n.size();
  if (diff > 4) return std::nullopt;
  const double score = word_similarity(n, q);
  const double threshold = starts_agree(n, q, 4) ? 0.5 : 0.6;
  if (score < threshold) return std::nullopt;
  return score;
}

// The first candidate among the menu words' keys from `from` on.
std::optional<CloseWord> first_close_word(const std::vector<std::string>& keys, std::string_view q, std::size_t from) {
  for (std::size_t i = from; i < keys.size(); ++i) {
    if (auto s = close_score(keys[i], q)) return CloseWord{i, *s};
  }
  return std::nullopt;
}

// The best candidate after `best`: a higher score wins, the later one on a tie.
CloseWord best_close_word(const std::vector<std::string>& keys, std::string_view q, CloseWord best) {
  for (std::size_t i = best.index + 1; i < keys.size(); ++i) {
    if (auto s = close_score(keys[i], q); s && *s >= best.score) best = {i, *s};
  }
  return best;
}

}  // namespace

double word_similarity(std::string_view a, std::string_view b) {
  const std::u32string ca = text::chars(a), cb = text::chars(b);
  if (ca.empty() || cb.empty()) return 0.0;
  return 1.0 - static_cast<double>(text::levenshtein(ca, cb)) / static_cast<double>(std::max(ca.size(), cb.size()));
}

void ScreenWords::install_words(std::string_view game, std::string_view language, WordList menu, WordList buttons,
                                WordList tabs) {
  Lists made{words_key(game, language), std::move(menu), std::move(buttons), std::move(tabs), {}, {}, {}};
  for (const auto& p : made.menu) {
    made.menu_letters.push_back(letters_key(p.en));
    made.menu_words.push_back(word_key(p.en));
  }
  for (const auto& p : made.buttons) made.button_letters.push_back(letters_key(p.en));
  auto lists = std::make_shared<const Lists>(std::move(made));
  std::shared_ptr<const Lists> old;
  {
    std::unique_lock lock(slot_mutex_);
    old = std::exchange(slot_, std::move(lists));
  }
  // `old` is freed here, outside the lock, unless a caller still holds its lists
}

void ScreenWords::select_words_key(std::string_view game, std::string_view language) {
  std::string key = words_key(game, language);
  {
    std::shared_lock lock(key_mutex_);
    if (selected_ == key) return;
  }
  std::unique_lock lock(key_mutex_);
  selected_ = std::move(key);
}

std::shared_ptr<const ScreenWords::Lists> ScreenWords::selected_lists() const {
  std::shared_lock slot_lock(slot_mutex_);
  std::shared_lock key_lock(key_mutex_);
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
  std::shared_lock lock(key_mutex_);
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
  const auto first = first_close_word(keys, q, 0);
  if (!first) return nullptr;
  const CloseWord best = best_close_word(keys, q, *first);
  return std::shared_ptr<const WordPair>(lists, &lists->menu[best.index]);
}

}  // namespace screens
