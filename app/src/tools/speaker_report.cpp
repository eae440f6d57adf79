/*
 * Splits a recognised line into a speaker, a spoken-language marker and the rest, translates the
 * rest and puts the labels back in front. The text and its segments describe the same line in two
 * forms, so a cut made in the text is repeated on the segments by segments_after. report_read_line
 * calls print_speaker_report once for a whole line or once for each speaker part; that looks for
 * the speaker first and for the language in what remains. The labels go on in the reverse order,
 * so the speaker's ends up first.
 */
#include "tools/speaker_report.h"

#include <optional>
#include <string>
#include <utility>

#include "engine/box_translator.h"
#include "engine/jobs.h"
#include "memory/engines.h"
#include "memory/segments.h"
#include "speaker/lines/detect.h"
#include "speaker/lines/tags.h"
#include "speaker/match.h"
#include "speaker/written.h"
#include "ocr/speakers.h"
#include "text/text.h"

namespace app {
namespace {

constexpr std::string_view kMarkOpen = "\u27E6";
constexpr std::string_view kMarkClose = "\u27E7";

// The coloured pieces of the line as speaker labels.
std::vector<speaker::SpeakerLabel> colour_labels(const std::vector<memory::Segment>& segments) {
  std::vector<speaker::SpeakerLabel> out;
  for (const memory::Segment& s : segments) {
    // Only a tag that begins with # is a colour, so a tag such as "dim" gives no label. The test
    // for an empty tag has to come before front(), which is undefined on an empty string.
    if (s.tag && !s.is_icon() && !s.tag->empty() && s.tag->front() == '#') out.push_back({s.text, *s.tag});
  }
  return out;
}

// Whether the memory holds the text as a reviewed entry.
bool reviewed_in_memory(memory::TranslationMemory& m, const config::Config& settings, std::string_view text) {
  // A memory kept for another language can't confirm anything about the target language, so it
  // counts as no hit.
  if (m.language != settings.target_lang) return false;
  const auto hit = memory::lookup_for_app(m, text, {}, {});
  return hit && memory::engine_of(hit->second) == memory::Engine::reviewed;
}

struct Speaker {
  std::string name;
  std::string colour;
  std::size_t rest_at = 0;  // where the spoken text begins in the line
};

// A coloured label is tried first and needs no further proof. A name found in the text alone must
// be confirmed: it is a known name, a role word or a reviewed memory entry, or the memory of the
// target language holds the rest of the line. Without that the line has no speaker and is
// translated whole.
std::optional<Speaker> find_line_speaker(memory::TranslationMemory& m, const config::Config& settings,
                                         std::string_view text, const std::vector<memory::Segment>& segments) {
  if (auto l = speaker::match_known_label(text, colour_labels(segments))) {
    // rest is taken to be the tail of text, so the difference in size is where it starts: 30 bytes
    // of text with a rest of 22 give 8.
    return Speaker{std::move(l->name), std::move(l->colour), text.size() - l->rest.size()};
  }
  if (auto s = speaker::find_speaker(text)) {
    if (speaker::is_known_name(s->name) || speaker::is_role_word(s->name) || reviewed_in_memory(m, settings, s->name) ||
        (m.language == settings.target_lang && memory::contains(m, s->rest))) {
      return Speaker{std::move(s->name), std::string(kTextSpeakerColour), text.size() - s->rest.size()};
    }
  }
  return std::nullopt;
}

}  // namespace

// Works in two passes: the first counts the icon marks and plain bytes that the cut covers, the
// second takes that many off the front of the segments. They are counted apart because a mark is
// several bytes in the text but a segment of its own in the list. For "⟦1⟧Bob: Hi" and a cut of
// 12, the mark takes 7 bytes and "Bob: " takes 5, so one icon is dropped and "Bob: Hi" becomes
// "Hi".
std::vector<memory::Segment> segments_after(const std::vector<memory::Segment>& segments, std::string_view text,
                                            std::size_t cut) {
  // The cut in the pieces' own terms: bytes of plain text and icon marks.
  std::size_t plain = 0, icons = 0;
  for (std::size_t pos = 0; pos < cut && pos < text.size();) {
    if (text.substr(pos, kMarkOpen.size()) == kMarkOpen) {
      const std::size_t close = text.find(kMarkClose, pos + kMarkOpen.size());
      // A mark counts as an icon only when it closes inside the cut; otherwise its bytes are
      // counted as plain text.
      if (close != std::string_view::npos && close + kMarkClose.size() <= cut) {
        ++icons;
        pos = close + kMarkClose.size();
        continue;
      }
    }
    ++plain;
    ++pos;
  }
  std::vector<memory::Segment> out;
  bool started = false;
  for (const memory::Segment& s : segments) {
    if (s.is_icon()) {
      if (icons > 0) {
        --icons;
        continue;
      }
      out.push_back(s);
      started = true;
      continue;
    }
    std::string_view piece = s.text;
    // A cut longer than this piece empties it and carries the remaining bytes over to the next
    // one.
    const std::size_t take = std::min(plain, piece.size());
    piece.remove_prefix(take);
    plain -= take;
    // Trimming goes on across pieces until something is kept: a piece of spaces alone is skipped
    // and the next is trimmed too. A kept icon ends it, so a space after that icon stays.
    if (!started) piece = text::trim_start(piece);
    if (piece.empty()) continue;
    out.push_back({std::string(piece), s.tag});
    started = true;
  }
  return out;
}

ToolResult<std::vector<memory::Segment>> print_speaker_report(translate::Translator& translator,
                                                              const config::Config& settings,
                                                              memory::TranslationMemory& memory, std::string_view text,
                                                              const std::vector<memory::Segment>& segments,
                                                              const ToolLineSink& sink) {
  // The sink may be empty, and this wrapper spares each report a test for it.
  const auto report = [&sink](const std::string& line) {
    if (sink) sink(line);
  };
  const std::string& lang = settings.target_lang;

  const std::optional<Speaker> who = find_line_speaker(memory, settings, text, segments);
  std::string_view rest = text;
  std::vector<memory::Segment> pieces = segments;
  if (who) {
    report("Speaker: " + who->name + " (" + who->colour + ")");
    rest = text.substr(who->rest_at);
    pieces = segments_after(segments, text, who->rest_at);
  }

  ToolResult<std::vector<memory::Segment>> translated = std::vector<memory::Segment>{};
  if (auto spoken = speaker::unknown_language_line(rest)) {
    report("Language: " + spoken->language);
    // Counted from rest, not from text, so it has to be applied to the pieces already cut for the
    // speaker.
    const std::size_t at = rest.size() - spoken->rest.size();
    translated = tool_translate_line(translator, memory, settings, spoken->rest,
                                     segments_after(pieces, rest, at), sink);
    if (!translated) return translated;
    const auto arabic = lang == "ar" ? speaker::language_name_ar(lang, spoken->language) : std::nullopt;
    // Also used when the target is Arabic but no Arabic name is found: "French" gives "In
    // French:".
    const std::string label = arabic ? *arabic : "In " + spoken->language + ":";
    translated = speaker::prefix_name_segment(label, std::move(translated).value());
  } else {
    translated = tool_translate_line(translator, memory, settings, rest, pieces, sink);
    if (!translated) return translated;
  }
  if (!who) return translated;

  std::string shown;
  if (speaker::is_role_word(who->name) && lang != "ar") {
    std::optional<std::string> known;
    // A role word is translated as a small line of its own. A failure here isn't returned: known
    // stays empty and role_word_shown works from the original word.
    if (auto name = tool_translate_line(translator, memory, settings, who->name, {{who->name, std::nullopt}}, sink)) {
      known = translate::segments_plain_text(*name);
    }
    shown = engine::role_word_shown(known, who->name);
  } else {
    shown = speaker::name_in_lang(lang, who->name);
  }
  return speaker::prefix_speaker_label(shown, who->colour, std::move(translated).value());
}

ToolResult<std::vector<memory::Segment>> report_read_line(ToolTranslation& t, std::string_view text,
                                                          const std::vector<memory::Segment>& segments,
                                                          const InkPhrases& phrases,
                                                          const std::vector<ocr::SpeakerSegment>& parts,
                                                          const ToolLineSink& sink) {
  if (parts.size() <= 1) {
    std::vector<speaker::SpeakerLabel> labels;
    labels.reserve(phrases.size());
    for (const auto& [phrase, colour] : phrases) labels.push_back({phrase, colour});
    // The colours must be on the segments before the report runs, since colour_labels reads the
    // speaker labels from their tags.
    return print_speaker_report(*t.translator, t.settings, t.memory, text, engine::tag_phrases(segments, labels),
                                sink);
  }
  std::vector<memory::Segment> out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const ocr::SpeakerSegment& part = parts[i];
    std::optional<std::string> tag;
    // The limit itself isn't dim: 0.94 gets the tag, 0.95 doesn't.
    if (part.brightness < 0.95) tag = "dim";
    auto one = print_speaker_report(*t.translator, t.settings, t.memory, part.text, {{part.text, tag}}, sink);
    // One part that fails ends the whole line, and the parts already translated are dropped.
    if (!one) return one;
    if (i > 0) out.push_back({"\n", std::nullopt});
    for (memory::Segment& s : *one) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace app
