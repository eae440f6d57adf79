#pragma once
// The phrasebook: hand-made translations of a game's recurring sentences for one target language. A line that
// matches one of its English templates closely enough is answered with that entry's translation, the line's own
// icons put in. The program makes one phrasebook and replaces its content as a whole; matches may run on several
// threads while an install replaces it, and each sees either the old or the new content whole.
//
// In an English template every "{" … "}" pair marks an icon (what stands between does not matter); in a line the
// icons are written "⟦n⟧"; in a translation "{n}" or "⟦n⟧", n counting the line's icons from 1.

#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/thread_annotations.h"
#include "memory/segment.h"

// In namespace phrasebook: a piece of its own in the translation module, as the engine and the content sync name it.
namespace phrasebook {

// One entry: the English template and its translation.
using Entry = std::pair<std::string, std::string>;

// The comparison form of a text: its words (split at white space) joined with single spaces; a word whose trimmed
// form (no outer characters other than letters, digits, "⟦", "⟧") runs from "⟦" to "⟧" becomes "{k}", k counting
// such words from 1; any other word keeps only its letters, digits, "'" and "+", lower-cased, and is dropped when
// nothing is left.
std::string normalize(std::string_view text);

class Phrasebook {
 public:
  // Replaces the game key, language key and entries at once. An empty list clears the phrasebook. When preparing
  // the new content fails, the old one stays.
  void install(std::string_view game, std::string_view lang, std::vector<Entry> entries);

  // The translation of the best entry for the line as segments (icon n of the translation named by icon_names[n-1];
  // a number beyond the line's icons is left out), or nothing when the keys differ, the phrasebook is empty or no
  // template scores 0.9 or more. The score is 1 for equal comparison forms, else 1 - d / longer (character edit
  // distance over the longer form) among templates with as many icons as the line; the first exact match wins,
  // else the earliest of the highest score.
  std::optional<std::vector<memory::Segment>> match_line(std::string_view game, std::string_view lang,
                                                         std::string_view line,
                                                         const std::vector<std::string>& icon_names) const;

 private:
  // An entry with the comparison form of its template, made once at install.
  struct Prepared {
    std::u32string form;
    std::size_t icons = 0;
    std::string translation;
  };
  struct Content {
    std::string game;
    std::string lang;
    std::vector<Prepared> entries;
  };

  mutable base::SharedMutex lock_;
  Content content_ QV_GUARDED_BY(lock_);
};

}  // namespace phrasebook
