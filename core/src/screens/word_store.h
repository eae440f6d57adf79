#pragma once
// The screen words of one game in one language: the translations of the fixed words of game menus, buttons and tabs
// that the content sync installs, and the lookups that the screen code and the page scripts make. Nothing is found
// unless the installed words belong to the selected game and language.
//
// One store is made by the application and shared by the engine, the page scripts, the content sync and the tools.
// The installed lists sit behind their own lock as one shared, immutable set: a list or pair handed out stays valid
// after a later install replaces it. The selected key sits behind a second lock, always taken after the first.

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread_annotations.h"

namespace screens {

struct WordPair {
  std::string en;
  std::string tr;
  bool operator==(const WordPair&) const = default;
};
using WordList = std::vector<WordPair>;

// The lists, by the numbers the page scripts use.
inline constexpr std::uint32_t kMenuWords = 0;
inline constexpr std::uint32_t kButtonWords = 1;
inline constexpr std::uint32_t kTabWords = 2;

// 1 - Levenshtein distance / the longer length, over characters; 0 when either text is empty.
double word_similarity(std::string_view a, std::string_view b);

class ScreenWords {
 public:
  // Replaces the installed words whole with those of the key "game/language".
  void install_words(std::string_view game, std::string_view language, WordList menu, WordList buttons,
                     WordList tabs);
  // Selects the key "game/language" whose words the lookups answer with.
  void select_words_key(std::string_view game, std::string_view language);
  // The list (kMenuWords, kButtonWords or kTabWords) when the installed key is the selected one; else (or for another
  // number) an empty list.
  std::shared_ptr<const WordList> word_list(std::uint32_t list) const;
  // The selected key after its last "/" (the whole key without one; empty before any selection).
  std::string selected_language() const;

  // The translation of the first button word whose letters, lower-cased, equal the word's.
  std::optional<std::string> button_word(std::string_view word) const;
  // The translation of a menu text: the first menu word with the same lower-cased letters; else, for a key longer than
  // 7 bytes, the first whose key is similar to it.
  std::optional<std::string> menu_word(std::string_view text) const;
  // The menu pair closest to a possibly misread word (keys: letters, lower-cased, accents folded; none for a key of 2
  // bytes or fewer): an equal key; else among the keys of at least 4 bytes that share the first three bytes and differ
  // in length by at most 4, the most similar one reaching 0.5 (0.6 unless the first four bytes agree), the later one
  // on a tie.
  std::shared_ptr<const WordPair> closest_known_word(std::string_view word) const;

 private:
  // The installed words with the keys of their English words, made once at install.
  struct Lists {
    std::string key;
    WordList menu, buttons, tabs;
    std::vector<std::string> menu_letters, menu_words, button_letters;  // letters_key, word_key, letters_key
    std::vector<std::u32string> menu_word_chars;                        // the characters of menu_words
  };
  // The installed lists when they belong to the selected key, else null.
  std::shared_ptr<const Lists> selected_lists() const;

  mutable base::SharedMutex slot_mutex_;
  std::shared_ptr<const Lists> slot_ QV_GUARDED_BY(slot_mutex_) = std::make_shared<const Lists>();
  mutable base::SharedMutex key_mutex_;
  std::string selected_ QV_GUARDED_BY(key_mutex_);
};

}  // namespace screens
