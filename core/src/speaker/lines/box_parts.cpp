/*
 * Turns a sound tag into Arabic by an exact search of a fixed table, builds a readable name out of
 * a folded label, and filters a speaker's name out of coloured phrases. The three functions do not
 * call each other and share no state. The last one leaves the comparison to strip_label_prefix and
 * only gathers what that returns.
 */
#include "speaker/lines/box_parts.h"

#include <array>
#include <utility>

#include "speaker/lines/tags.h"
#include "speaker/match.h"
#include "text/text.h"

namespace speaker {

namespace {

// English tag (lower case) and its Arabic, searched in this order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 68> kSoundTags{{
    {"laughs", "يضحك"},
    {"laughing", "يضحك"},
    {"laughter", "ضحك"},
    {"chuckles", "يضحك بخفة"},
    {"chuckling", "يضحك بخفة"},
    {"giggles", "يقهقه"},
    {"sigh", "يتنهّد"},
    {"sighs", "يتنهّد"},
    {"gasp", "يشهق"},
    {"gasps", "يشهق"},
    {"groans", "يتأوّه"},
    {"groaning", "يتأوّه"},
    {"grunts", "يهمهم"},
    {"grunting", "يهمهم"},
    {"screams", "يصرخ"},
    {"screaming", "صراخ"},
    {"shouts", "يصيح"},
    {"shouting", "صياح"},
    {"yells", "يصيح"},
    {"coughs", "يسعل"},
    {"coughing", "سعال"},
    {"cries", "يبكي"},
    {"crying", "بكاء"},
    {"sobbing", "نحيب"},
    {"panting", "يلهث"},
    {"whispers", "يهمس"},
    {"whispering", "همس"},
    {"scoffs", "يسخر"},
    {"sniffs", "يستنشق"},
    {"clears throat", "يتنحنح"},
    {"exhales", "يزفر"},
    {"inhales", "يستنشق"},
    {"mumbles", "يتمتم"},
    {"mumbling", "تمتمة"},
    {"whistles", "يصفّر"},
    {"rattling", "قعقعة"},
    {"music playing", "موسيقى"},
    {"music", "موسيقى"},
    {"phone ringing", "رنين الهاتف"},
    {"phone buzzing", "اهتزاز الهاتف"},
    {"phone vibrates", "اهتزاز الهاتف"},
    {"siren wailing", "صفّارة إنذار"},
    {"sirens wailing", "صفّارات إنذار"},
    {"sirens", "صفّارات إنذار"},
    {"alarm blaring", "إنذار يدوّي"},
    {"gunshot", "إطلاق نار"},
    {"gunshots", "إطلاق نار"},
    {"gunfire", "إطلاق نار"},
    {"explosion", "انفجار"},
    {"engine revving", "هدير المحرك"},
    {"tires screeching", "صرير الإطارات"},
    {"tyres screeching", "صرير الإطارات"},
    {"door opens", "يُفتح الباب"},
    {"door closes", "يُغلق الباب"},
    {"knocking", "طرق"},
    {"footsteps", "خطوات"},
    {"crowd cheering", "هتاف الحشد"},
    {"cheering", "هتاف"},
    {"applause", "تصفيق"},
    {"dog barking", "نباح كلب"},
    {"beeping", "صفير"},
    {"static", "تشويش"},
    {"indistinct chatter", "أحاديث غير واضحة"},
    {"indistinct", "غير واضح"},
    {"slap", "صفعة"},
    {"thud", "ارتطام"},
    {"crash", "تحطّم"},
    {"muffled", "مكتوم"},
}};

}  // namespace

// The tag is expected without its square brackets, as split_bracket_tags delivers it; only outer
// space and end marks are removed here. «Sighs?!» loses both marks and is found as «sighs», while
// a longer phrase such as «sighs loudly» gives none.
std::optional<std::string> sound_tag_ar(std::string_view lang, std::string_view tag) {
  if (lang != "ar") return std::nullopt;
  std::string_view t = text::trim(tag);
  while (!t.empty() && (t.back() == '!' || t.back() == ',' || t.back() == '.' || t.back() == '?')) t.remove_suffix(1);
  const std::string key = text::to_lower(t);
  for (const auto& [en, ar] : kSoundTags) {
    if (key == en) return std::string(ar);
  }
  return std::nullopt;
}

// Works on the folded label in two passes: the first finds where the name starts, the second
// filters what follows. Positions are byte offsets that move by whole characters, so a multi-byte
// letter is not cut.
std::optional<std::string> capitalised_letters(std::string_view label) {
  const std::string f = fold_name(label);
  std::size_t pos = 0;
  while (pos < f.size()) {
    std::size_t next = pos;
    const char32_t c = text::next_char(f, next);
    if (text::is_alphabetic(c) || c == ' ') break;
    pos = next;
  }
  // Reached when the folded label is empty or holds neither a letter nor a space.
  if (pos >= f.size()) return std::nullopt;
  std::size_t next = pos;
  std::string first;
  text::append_utf8(first, text::next_char(f, next));
  std::string name = text::to_upper(first);
  while (next < f.size()) {
    const char32_t c = text::next_char(f, next);
    if (text::is_alphabetic(c) || c == ' ') text::append_utf8(name, c);
  }
  // Counted after filtering, so dropped characters do not help a label through: one letter among
  // digits still gives none.
  if (letter_count(name) < 2) return std::nullopt;
  return name;
}

// The name must be spelt as in the labels, because the prefix test is case-sensitive. With the
// name JASON, «JASON: Hey» becomes «Hey», a bare «JASON:» is dropped, and a phrase without the
// prefix stays as it was. The order of the phrases is kept.
std::vector<SpeakerLabel> strip_name_from_labels(const std::vector<SpeakerLabel>& labels, std::string_view name) {
  const std::string prefix = std::string(name) + ":";
  std::vector<SpeakerLabel> out;
  for (const SpeakerLabel& label : labels) {
    if (auto kept = strip_label_prefix(prefix, label)) out.push_back(std::move(*kept));
  }
  return out;
}

}  // namespace speaker
