/*
 * Walks a screen layout and fills its missing translations in place through the caller's
 * translator. Filler holds the two ways of handling a failed ask and remembers over the whole walk
 * whether one occurred, which becomes the return value. Finished translations are left alone, so a
 * repeated call asks only for what is still missing.
 */
#include "engine/layout_texts.h"

#include "text/text.h"

namespace engine {
namespace {

class Filler {
 public:
  explicit Filler(const LayoutTextTranslator& translate) : translate_(translate) {}

  // The title's and cards' pairs: an empty English text is skipped, a failed ask leaves the translation empty.
  void skip_empty(const std::string& en, std::string& ar) {
    if (en.empty() || !wanted(en, ar)) return;
    ar = ask(en).value_or(std::string());
  }
  // The labels', buttons' and player's pairs: a failed ask keeps the English text.
  void keep_english(const std::string& en, std::string& ar) {
    if (!wanted(en, ar)) return;
    ar = ask(en).value_or(en);
  }
  bool missed() const { return missed_; }

 private:
  // Equality counts as missing, so a text that fell back to English is asked for again on the next
  // call.
  static bool wanted(const std::string& en, const std::string& ar) { return ar.empty() || ar == en; }
  std::optional<std::string> ask(const std::string& en) {
    auto found = translate_(en);
    if (!found) missed_ = true;
    return found;
  }
  const LayoutTextTranslator& translate_;
  bool missed_ = false;
};

}  // namespace

bool translate_layout_texts(screens::ScreenLayout& layout, const LayoutTextTranslator& translate) {
  Filler fill(translate);
  fill.skip_empty(layout.title_en, layout.title_ar);
  for (auto& card : layout.cards) {
    if (card.title_fixed) {
      // A fixed title never reaches the translator, so it cannot count as a miss.
      if (card.title_ar.empty()) card.title_ar = card.title_en;
    } else {
      fill.skip_empty(card.title_en, card.title_ar);
    }
    fill.skip_empty(card.text_en, card.text_ar);
    fill.skip_empty(card.head_en, card.head_ar);
    for (auto& line : card.sub) fill.skip_empty(line.en, line.ar);
    for (auto& row : card.rows) {
      fill.skip_empty(row.en, row.ar);
      // A value such as "x3" has one letter and is left alone; "Level 3" is asked for.
      if (text::count_chars(row.value_en, text::is_alphabetic) > 1) fill.skip_empty(row.value_en, row.value_ar);
    }
  }
  for (auto& label : layout.labels) fill.keep_english(label.en, label.ar);
  for (auto& button : layout.buttons) fill.keep_english(button.en, button.ar);
  if (layout.player) {
    auto& player = *layout.player;
    // Gives each English line a partner before indexing, and drops surplus translations.
    player.ar.resize(player.en.size());
    for (std::size_t i = 0; i < player.en.size(); ++i) {
      const std::string& en = player.en[i];
      std::string& ar = player.ar[i];
      if (!ar.empty() && ar != en) continue;
      if (ar.empty() && en.empty()) continue;
      if (text::any_char(en, text::is_alphabetic)) {
        fill.keep_english(en, ar);
      } else {
        // Lines without letters, such as "12/40", are copied without an ask.
        ar = en;
      }
    }
  }
  return fill.missed();
}

}  // namespace engine
