/*
 * Translates one line, trying the memory's entry for the whole line, then the entries of its
 * sentences, then the translator. A new translation is stored in the memory when it passes the
 * checks, so a later call can find it there. The memory's lock is taken separately for each lookup
 * and for the store, and is not held while the translator runs. A whole-line entry that is refused
 * still matters: its English text is handed to the sentence search, which must not bring the same
 * entry back.
 */
#include "engine/one_line.h"

#include <iostream>
#include <utility>

#include "config/access.h"
#include "memory/engines.h"
#include "memory/keys.h"
#include "memory/learn.h"
#include "memory/partial.h"
#include "memory/segments.h"
#include "translate/fixed_terms.h"
#include "translate/phrasebook.h"

namespace engine {

namespace {

std::vector<memory::Span> phrase_spans(const std::vector<SpeakerLabel>& phrases) {
  std::vector<memory::Span> spans;
  spans.reserve(phrases.size());
  for (const SpeakerLabel& p : phrases) spans.emplace_back(p.text, p.colour);
  return spans;
}

std::vector<memory::Segment> phrase_segments(const std::vector<SpeakerLabel>& phrases) {
  std::vector<memory::Segment> out;
  out.reserve(phrases.size());
  for (const SpeakerLabel& p : phrases) out.push_back({p.text, p.colour});
  return out;
}

bool phrasebook_has(const TranslateContext& context, const config::Config& settings, std::string_view text,
                    const std::vector<std::string>& icons) {
  if (!context.engine.phrasebook) return false;
  return context.engine.phrasebook->match_line(config::active_game(settings), settings.target_lang, text, icons)
      .has_value();
}

// The memory's hit for the whole line, when it may be served; `dropped` receives the English text of a hit that
// may not.
std::optional<memory::MemoryHit> whole_line_hit(const TranslateContext& context, const config::Config& settings,
                                                memory::MemoryContext& memory, std::string_view text,
                                                const std::vector<std::string>& icons,
                                                const std::vector<memory::Span>& spans,
                                                std::optional<std::string>& dropped) {
  // The hit outlives the locked block, so the fixed-term and phrasebook checks below run without
  // the lock.
  std::optional<memory::MemoryHit> hit;
  {
    auto m = memory.lock();
    if (m->language == settings.target_lang) hit = memory::lookup(*m, text, icons, spans);
  }
  if (!hit) return std::nullopt;
  // A hit must keep the fixed terms in every case. One ranked below kTrustedRank must also give
  // way when the phrasebook has the line, so that the translator is asked instead.
  const bool usable = translate::keeps_fixed_terms(text, translate::segments_plain_text(hit->segments)) &&
                      (memory::engine_row(hit->source).rank >= memory::kTrustedRank ||
                       !phrasebook_has(context, settings, text, icons));
  if (usable) return hit;
  dropped = std::move(hit->en);
  return std::nullopt;
}

// Every sentence part of the line from the memory, joined by "\n"; the first part's source and English text.
// A line whose own entry was just refused is not answered by that same entry as its only part.
std::optional<memory::MemoryHit> sentence_parts_hit(const config::Config& settings, memory::MemoryContext& memory,
                                                    std::string_view text, const std::vector<std::string>& icons,
                                                    const std::vector<memory::Span>& spans,
                                                    const std::optional<std::string>& dropped) {
  auto m = memory.lock();
  if (m->language != settings.target_lang) return std::nullopt;
  const auto parts = memory::lookup_sentences(*m, text);
  if (!parts || parts->empty()) return std::nullopt;
  // This applies to a single part only; a line of two or more sentences may still be answered from
  // its parts after its own entry was refused.
  if (dropped && parts->size() == 1 && memory::normalize_key(parts->front()) == *dropped) return std::nullopt;
  std::optional<memory::MemoryHit> combined;
  for (std::size_t i = 0; i < parts->size(); ++i) {
    // The icons and coloured phrases go to the first part alone; later parts are looked up without
    // them.
    auto hit = i == 0 ? memory::lookup(*m, (*parts)[i], icons, spans) : memory::lookup(*m, (*parts)[i], {}, {});
    // One unknown sentence discards the parts already found, so a line is never answered half
    // translated.
    if (!hit) return std::nullopt;
    if (!combined) {
      combined = std::move(hit);
      continue;
    }
    // The break is a segment of its own without a colour; three parts give two such breaks.
    combined->segments.push_back({"\n", std::nullopt});
    for (auto& s : hit->segments) combined->segments.push_back(std::move(s));
  }
  return combined;
}

}  // namespace

LineTranslation translate_line(TranslateContext& context, const config::Config& settings,
                               memory::MemoryContext& memory, std::string_view text,
                               const std::vector<std::string>& icons, const std::vector<SpeakerLabel>& phrases,
                               const StatusCallback& status) {
  const std::vector<memory::Span> spans = phrase_spans(phrases);
  std::optional<std::string> dropped;
  std::optional<memory::MemoryHit> hit = whole_line_hit(context, settings, memory, text, icons, spans, dropped);
  if (!hit) hit = sentence_parts_hit(settings, memory, text, icons, spans, dropped);

  if (hit) {
    // For an answer put together from sentences this records the English text of the first one
    // only.
    context.met.push_back(hit->en);
    std::vector<memory::Segment> segments = std::move(hit->segments);
    // Reviewed entries skip this step unless recolouring is asked for; hits from other engines
    // pass through the translator whenever there is one.
    if (context.translator && (memory::engine_of(hit->source) != memory::Engine::reviewed || context.recolour)) {
      segments = context.translator->translate_segments(settings, std::move(segments), phrase_segments(phrases), status);
    }
    // The true tells the caller that the answer came from the memory; the other returns give
    // false.
    return {translate::replace_listed_words(settings.target_lang, std::move(segments)), true};
  }

  if (!context.translator) return {base::Error(std::string(kNotInMemory)), false};
  base::Result<std::vector<memory::Segment>> r =
      context.translator->translate_text(settings, text, phrase_segments(phrases), icons, status);

  if (settings.tesmir_offline) {
    if (!r) {
      // The error text has to be read before it is replaced below. Only a network failure notes
      // the line as seen offline, while every failure in this mode reaches the caller as
      // kOfflineMiss.
      if (r.error().text().find("network error") != std::string::npos) {
        tesmir_seen::note_line(context.engine.offline_seen, text);
      }
      r = base::Error(std::string(kOfflineMiss));
    } else {
      context.engine.offline_seen.upload_soon.store(true);
    }
  }

  if (r) {
    auto m = memory.lock();
    // The memory may have changed its language while the translator ran, so it is compared again
    // under the new lock. Without a still_current callback the line counts as current. A
    // translation that fails these checks is not stored but is still returned.
    if (m->language == settings.target_lang && translate::keeps_fixed_terms(text, translate::segments_plain_text(*r)) &&
        (!context.still_current || context.still_current())) {
      // A line the phrasebook matches is stored under the phrasebook's id, whatever engine the
      // settings name; this source decides the rank a later lookup gives it.
      const std::string source =
          phrasebook_has(context, settings, text, icons) ? std::string(memory::engine_id(memory::Engine::phrasebook))
                                                         : settings.engine;
      // A failed write is only logged, and the caller still gets the translation.
      if (std::error_code ec = memory::store_pack_lines(*m, text, *r, source)) {
        std::cerr << "[engine] the translation memory's store could not be written: " << ec.message() << "\n";
      }
    }
  }
  return {std::move(r), false};
}

std::optional<std::string> reviewed_memory_text(memory::MemoryContext& memory, std::string_view lang,
                                                std::string_view text) {
  auto m = memory.lock();
  if (m->language != lang) return std::nullopt;
  auto hit = memory::lookup(*m, text, {}, {});
  // A hit from another engine counts as no answer here, even though translate_line could serve it.
  if (!hit || memory::engine_of(hit->source) != memory::Engine::reviewed) return std::nullopt;
  return translate::segments_plain_text(hit->segments);
}

}  // namespace engine
