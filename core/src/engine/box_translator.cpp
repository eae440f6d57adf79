/*
 * Turns one box of text into labelled segments by peeling off its parts and wrapping them back on
 * around the translation. layout_box_text splits off bracketed tags first and hands such a box to
 * tagged_box, which calls layout_box_text again on the text left, so the two recurse. Without tags
 * it looks for a speaker, then for a spoken language, translates what remains, and puts the
 * language label on before the speaker's label, which ends up in front. The engine's last speaker,
 * guarded by its own mutex, carries a name from one box to later ones. Memory is locked per lookup
 * here, not across a whole box.
 */
#include "engine/box_translator.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include "memory/keys.h"
#include "memory/partial.h"
#include "memory/segments.h"
#include "speaker/colour.h"
#include "speaker/lines/box_parts.h"
#include "speaker/lines/tags.h"
#include "speaker/marks.h"
#include "speaker/match.h"
#include "speaker/written.h"
#include "text/text.h"

namespace engine {

namespace {

// The colour of a speaker found from the text alone, with no coloured label to take one from.
constexpr std::string_view kDefaultColour = "#f2f2f2";

struct BoxSpeaker {
  std::string name;
  std::string colour;
  std::string rest;
};

// For text that stands by itself (a tag, a language label, a role word): no icons and no speaker
// labels are passed on.
LineTranslation translate_alone(TranslateContext& context, const config::Config& settings,
                                memory::MemoryContext& memory, std::string_view text, const StatusCallback& status) {
  return translate_line(context, settings, memory, text, {}, {}, status);
}

// Holds the memory lock for this single lookup and gives it up on return.
bool memory_contains(memory::MemoryContext& memory, std::string_view text) {
  auto m = memory.lock();
  return memory::contains(*m, text);
}

// The view points into the given optional's string, so that optional must outlive every use of the
// result.
std::optional<std::string_view> as_view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// The last speaker's name when it was drawn less than 60 whole seconds ago.
std::optional<std::string> recent_speaker(EngineContext& engine) {
  base::MutexLock lock(engine.last_speaker.m);
  if (!engine.last_speaker.at || engine.last_speaker.name.empty()) return std::nullopt;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(engine.clocks.steady() - *engine.last_speaker.at);
  if (elapsed.count() >= 60) return std::nullopt;
  return engine.last_speaker.name;
}

// A known name as one of the first two words of the text, followed by a rest the memory knows.
std::optional<BoxSpeaker> name_before_known_rest(const config::Config& settings, memory::MemoryContext& memory,
                                                 std::string_view text) {
  // One lock covers the language check and all lookups of both rounds, so they see the same
  // memory.
  auto m = memory.lock();
  if (m->language != settings.target_lang) return std::nullopt;
  // A text the memory knows as a whole is a plain line, so its first word is not taken for a
  // speaker.
  if (const std::string key = memory::normalize_key(text); !key.empty() && memory::get(*m, key)) return std::nullopt;
  std::size_t pos = 0;
  // Each round cuts at the next whitespace but takes the candidate from the start of the text.
  // "Anna Maria come here now" is tried as "Anna" with "Maria come here now", then as "Anna Maria"
  // with "come here now".
  for (int candidate_no = 0; candidate_no < 2; ++candidate_no) {
    std::size_t space = std::string_view::npos;
    std::size_t after = 0;
    while (pos < text.size()) {
      std::size_t next = pos;
      const char32_t c = text::next_char(text, next);
      if (text::is_whitespace(c)) {
        space = pos;
        after = next;
        break;
      }
      pos = next;
    }
    if (space == std::string_view::npos) return std::nullopt;
    const std::string candidate(text::trim(text.substr(0, space)));
    const std::string_view rest = text::trim_start(text.substr(after));
    pos = after;
    // A rest of fewer than two words is too weak as evidence, so the round is passed over even
    // when the name is known.
    if (!speaker::is_known_name(candidate) || text::split_whitespace(rest).size() < 2) continue;
    if (memory::contains(*m, rest) || memory::lookup_sentences(*m, rest)) {
      std::string name = speaker::lookup_name(candidate).value_or(candidate);
      return BoxSpeaker{std::move(name), std::string(kDefaultColour), std::string(rest)};
    }
  }
  return std::nullopt;
}

// Tries the sources in a fixed order: the coloured labels read with the box, a speaker pattern in
// the text, a colon prefix, and last a bare name without a colon. The first hit wins, and just the
// first source brings its own colour.
std::optional<BoxSpeaker> find_box_speaker(TranslateContext& context, const config::Config& settings,
                                           memory::MemoryContext& memory, std::string_view text,
                                           const std::vector<SpeakerLabel>& phrases) {
  if (auto l = speaker::match_known_label(text, phrases)) {
    return BoxSpeaker{std::move(l->name), std::move(l->colour), std::string(l->rest)};
  }
  if (auto s = speaker::find_speaker(text)) {
    // The pattern alone is not enough: the name must be known, a role word or reviewed in memory,
    // or the memory must know the text after it. Otherwise the later sources still get their turn.
    if (speaker::is_known_name(s->name) || speaker::is_role_word(s->name) ||
        reviewed_memory_text(memory, settings.target_lang, s->name) || memory_contains(memory, s->rest)) {
      return BoxSpeaker{std::move(s->name), std::string(kDefaultColour), std::string(s->rest)};
    }
  }
  if (auto split = speaker::split_colon_prefix(text)) {
    // A prefix that names a spoken language also ends in a colon, so it is ruled out before the
    // prefix is read as a name.
    bool language = speaker::unknown_language_line(text).has_value();
    if (!language) {
      auto tag = speaker::split_language_tag(text);
      language = tag && tag->kind == speaker::LanguageTag::Kind::Language;
    }
    if (!language) {
      if (auto found = speaker::lookup_name(split->name)) {
        return BoxSpeaker{std::move(*found), std::string(kDefaultColour), std::string(split->rest)};
      }
      // The prefix is no known name, but the memory knows the line behind it, so it is treated as
      // a misread name. The speaker of the last minute is preferred, and the capitalised letters
      // of the prefix are the fallback.
      if (memory_contains(memory, split->rest)) {
        std::optional<std::string> name = recent_speaker(context.engine);
        if (!name) name = speaker::capitalised_letters(split->name);
        if (name) return BoxSpeaker{std::move(*name), std::string(kDefaultColour), std::string(split->rest)};
      }
    }
  }
  return name_before_known_rest(settings, memory, text);
}

LineTranslation tagged_box(TranslateContext& context, const config::Config& settings, memory::MemoryContext& memory,
                           const speaker::BracketTags& tags, const std::vector<std::string>& icons,
                           const std::vector<SpeakerLabel>& phrases, const StatusCallback& status) {
  std::vector<std::string> texts;
  // The order of the lists fixes the order of `texts`, which label_segments receives next to the
  // tags themselves.
  for (const auto* list : {&tags.leading, &tags.after_name, &tags.inline_tags}) {
    for (const std::string& tag : *list) texts.push_back(translate_tag(context, settings, memory, tag, status));
  }
  const std::string& rest = tags.text;
  const bool few = speaker::letter_count(rest) < 2;
  // The added "xx" gives a label at the very end something to stand before: "Anna:" becomes "Anna:
  // xx", and a rest of exactly "xx" shows that nothing was spoken.
  const std::string probe = rest + " xx";
  if (auto s = speaker::find_speaker(probe); s && s->rest == "xx") {
    // Nothing but a speaker's name with its colon.
    std::string colour(kDefaultColour);
    // The first label whose text, with its marks unified, starts with the name gives the colour.
    // The size test comes first so that a shorter label cannot match.
    for (const SpeakerLabel& p : phrases) {
      std::string unified;
      speaker::unify_marks(p.text, unified);
      if (unified.size() >= s->name.size() && unified.compare(0, s->name.size(), s->name) == 0) {
        colour = p.colour;
        break;
      }
    }
    const std::string c = speaker::name_colour(s->name, colour);
    const auto known = reviewed_memory_text(memory, settings.target_lang, s->name);
    const std::string shown = speaker::name_in_lang(settings.target_lang, s->name, as_view(known));
    return {speaker::label_segments(tags, texts, true, speaker::prefix_speaker_label(shown, c, {})), true};
  }
  // Checked after the name test, so that a very short speaker label is still drawn as a label and
  // not dropped with the stray characters.
  if (few) return {speaker::label_segments(tags, texts, false, {}), true};
  LineTranslation r = layout_box_text(context, settings, memory, rest, icons, phrases, status);
  // An error goes back as it is, without the tags, so the caller sees a failed box and not a box
  // of tags alone.
  if (!r.segments) return r;
  const bool labelled = speaker::match_known_label(rest, phrases).has_value() || speaker::find_speaker(rest).has_value();
  return {speaker::label_segments(tags, texts, labelled, std::move(*r.segments)), r.cached};
}

}  // namespace

std::string role_word_shown(const std::optional<std::string>& known, const std::string& name) {
  if (!known) return name;
  static constexpr std::string_view kEnds[] = {"!", ".", ":", "?", "\u060C", "\u2026", "\u061F"};
  std::string_view s = text::trim(*known);
  // Repeats until a full round cuts nothing, since marks can stand in any order. "Guard!?" loses
  // "?" in the first round and "!" in the second, and the third ends the loop.
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view end : kEnds) {
      if (s.size() >= end.size() && s.substr(s.size() - end.size()) == end) {
        s.remove_suffix(end.size());
        cut = true;
      }
    }
  }
  s = text::trim(s);
  return s.empty() ? name : std::string(s);
}

LineTranslation layout_box_text(TranslateContext& context, const config::Config& settings,
                                memory::MemoryContext& memory, std::string_view text,
                                const std::vector<std::string>& icons, const std::vector<SpeakerLabel>& phrases,
                                const StatusCallback& status) {
  if (auto tags = speaker::split_bracket_tags(text)) {
    return tagged_box(context, settings, memory, *tags, icons, phrases, status);
  }
  const std::string& lang = settings.target_lang;

  std::optional<BoxSpeaker> who = find_box_speaker(context, settings, memory, text, phrases);
  const std::string rest = who ? who->rest : std::string(text);
  // The labels were read with the name in them, so it is taken out to make them fit the text that
  // is now translated without it.
  const std::vector<SpeakerLabel> used = who ? speaker::strip_name_from_labels(phrases, who->name) : phrases;

  std::optional<std::string> language;
  std::string spoken = rest;
  if (auto u = speaker::unknown_language_line(rest)) {
    language = std::move(u->language);
    spoken = std::string(u->rest);
  } else if (auto t = speaker::split_language_tag(rest); t && t->kind == speaker::LanguageTag::Kind::Language) {
    language = std::move(t->name);
    spoken = std::string(t->rest);
  }

  LineTranslation r = translate_line(context, settings, memory, spoken, icons, used, status);
  if (language) {
    std::optional<std::string> label;
    // Three outcomes for Arabic: a name becomes the label, an empty string means no label at all,
    // and no value falls through to translating a phrase such as "In Spanish:".
    std::optional<std::string> arabic = lang == "ar" ? speaker::language_name_ar(lang, *language) : std::nullopt;
    if (arabic) {
      if (!arabic->empty()) label = std::move(*arabic);
    } else if (LineTranslation t = translate_alone(context, settings, memory, "In " + *language + ":", status);
               t.segments) {
      label = translate::segments_plain_text(*t.segments);
    } else if (!context.translator) {
      // With no translator the label cannot be had later in this call, so the whole box reports
      // "not in memory", even if the spoken text was found.
      r = {base::Error(std::string(kNotInMemory)), false};
    }
    if (r.segments && label) r.segments = speaker::prefix_name_segment(*label, std::move(*r.segments));
  }
  if (!who) return r;

  const std::string c = speaker::name_colour(who->name, who->colour);
  {
    // Written before the result is checked, so a box whose translation failed still counts as the
    // last speaker. The lock ends before the lookups and translation below.
    base::MutexLock lock(context.engine.last_speaker.m);
    context.engine.last_speaker.name = who->name;
    context.engine.last_speaker.at = context.engine.clocks.steady();
  }
  std::optional<std::string> known = reviewed_memory_text(memory, lang, who->name);
  const bool role = speaker::is_role_word(who->name);
  if (!known && lang != "ar" && role) {
    if (LineTranslation t = translate_alone(context, settings, memory, who->name, status); t.segments) {
      known = translate::segments_plain_text(*t.segments);
    }
  }
  // Role words outside Arabic are ordinary translated words and may carry closing marks, so they
  // take the path that strips them. Everything else is written as a name.
  const std::string shown =
      !role || lang == "ar" ? speaker::name_in_lang(lang, who->name, as_view(known)) : role_word_shown(known, who->name);
  if (!r.segments) return r;
  // `cached` speaks for the spoken text alone; a role word or language label translated on the way
  // does not change it.
  return {speaker::prefix_speaker_label(shown, c, std::move(*r.segments)), r.cached};
}

std::string translate_tag(TranslateContext& context, const config::Config& settings, memory::MemoryContext& memory,
                          std::string_view tag, const StatusCallback& status) {
  if (auto ar = speaker::sound_tag_ar(settings.target_lang, tag)) return *ar;
  LineTranslation t = translate_alone(context, settings, memory, tag, status);
  // A failed translation is dropped here, so one tag cannot make its whole box fail.
  if (t.segments) {
    std::string joined = translate::segments_plain_text(*t.segments);
    if (!text::trim(joined).empty()) return joined;
  }
  return std::string(tag);
}

}  // namespace engine
