/*
 * Builds the JSON view of one chat message from its reading, or asks for a translation and gives
 * none. The text is looked up in memory, then completed if it was cut off, then sought among the
 * menu translations. If all fail, a job is sent under the same single-spaced text that a later
 * pass looks up. The caller must hold the memory and the translations for the whole call, since
 * the context only refers to them.
 */
#include "engine/chat_view.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "chat/cut_translation.h"
#include "engine/phone_step.h"
#include "memory/engines.h"
#include "memory/partial.h"
#include "memory/segments.h"
#include "phone/cut_image.h"
#include "speaker/match.h"
#include "speaker/written.h"
#include "text/text.h"

namespace engine {

namespace {

json::Value uri_or_null(std::optional<std::string> uri) { return uri ? json::Value(std::move(*uri)) : json::Value(); }

}  // namespace

// English without letters, such as "12:30", accepts any translation. Otherwise the translation
// needs a real letter, so "{1} 5" for "Hello" is refused as nothing but marks and digits.
bool translation_usable(std::string_view english, std::string_view translation) {
  if (!text::any_char(english, text::is_alphabetic)) return true;
  return text::any_char(translation, [](char32_t c) {
    return !(text::is_ascii_digit(c) || c == U'{' || c == U'}') && text::is_alphabetic(c);
  });
}

// Words are split at whitespace only, so "cat" and "cat," are two entries, while "The the" is one.
// The views point into `lower`, and the set keeps its own copies.
std::set<std::string> word_set(std::string_view text) {
  std::set<std::string> out;
  const std::string lower = text::to_lower(text);
  for (std::string_view w : text::split_whitespace(lower)) out.emplace(w);
  return out;
}

// Gives texts that differ only in spacing or line breaks the same key, so they share one
// translation and one job.
std::string single_spaced(std::string_view text) {
  std::string out;
  for (std::string_view w : text::split_whitespace(text)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Numbers the icons from 1: "Hi" with two becomes "Hi {1}{2}". A single "{" already in the text
// leaves it untouched, whatever n is.
void append_marks(std::string& translation, std::size_t n) {
  if (n == 0 || translation.find('{') != std::string::npos) return;
  translation += ' ';
  for (std::size_t i = 1; i <= n; ++i) translation += "{" + std::to_string(i) + "}";
}

std::string chat_name_in_lang(const config::Config& settings, std::string_view name) {
  constexpr std::string_view dots = "…";
  // A name cut short on screen is written without its ellipsis, which is put back after. The
  // ellipsis is one character but three bytes in UTF-8, hence the length test.
  if (name.size() >= 3 && name.ends_with(dots)) {
    return speaker::name_in_lang(settings.target_lang, name.substr(0, name.size() - dots.size())) + std::string(dots);
  }
  return speaker::name_in_lang(settings.target_lang, name);
}

std::optional<std::string> cut_picture_uri(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h,
                                           const PixelRect& origin, const PixelRect& rect, std::uint32_t size) {
  auto png = phone::cut_phone_image(rgba, w, h, origin.x, origin.y, rect.x, rect.y, rect.w, rect.h, size);
  if (!png) return std::nullopt;
  return "data:image/png;base64," + base::base64_encode(*png);
}

std::optional<json::Value> build_chat_view(MenuContext& ctx, const std::string& target_lang,
                                           const capture::CapturedFrame& frame, ChatReading reading) {
  const std::size_t n = reading.emoji.size();
  std::vector<std::string> icons;
  // At least one number is offered: no emoji still gives "1", and three give "1", "2" and "3".
  for (std::size_t i = 1; i <= std::max<std::size_t>(n, 1); ++i) icons.push_back(std::to_string(i));
  std::optional<std::pair<std::string, std::string>> found;  // translation, source
  if (auto hit = memory::lookup(ctx.memory, reading.text, icons, {})) {
    found.emplace(memory::line_text(hit->segments), hit->source);
  }
  const std::string visible = single_spaced(reading.text);

  std::optional<std::string> translation;
  const std::string_view test = text::trim_end(reading.text);
  const bool open = test.size() >= 3 && (test.ends_with("...") || test.ends_with("…"));
  std::optional<memory::LineGuess> completion;
  // A reviewed hit for the text as it stands is final, so no completion is sought for it.
  if (open && !(found && memory::engine_of(found->second) == memory::Engine::reviewed)) completion = memory::complete_line(ctx.memory, reading.text);
  if (completion) {
    std::string cut = chat::cut_translation(completion->translation, reading.text, completion->en);
    // Order of trust: a reviewed completion beats an unreviewed direct hit, the hit beats an
    // unreviewed completion, and that one serves only when there is no hit. A completion is cut
    // down to match the visible part.
    if (memory::engine_of(completion->source) == memory::Engine::reviewed) {
      translation = std::move(cut);
    } else if (found) {
      translation = found->first;
    } else {
      translation = std::move(cut);
    }
  } else if (found) {
    translation = found->first;
  }
  if (!translation && !ctx.translations.texts.empty()) {
    if (auto it = ctx.translations.texts.find(visible); it != ctx.translations.texts.end()) translation = it->second;
  }
  if (!translation) {
    // The insert succeeds only the first time, so passes that see the same waiting text do not
    // send it again while it stays in the set.
    if (ctx.queued.insert(visible).second) {
      TranslateJob job;
      job.area = "__menu";
      job.text = visible;
      job.number = ++ctx.job_counter;
      job.read_at = ctx.now;
      (void)ctx.channel.send(std::move(job));  // a failed send drops the job
    }
    return std::nullopt;
  }
  // Done after the source is chosen, so translations that came without marks still get a place for
  // each emoji.
  append_marks(*translation, n);

  const double W = frame.w, H = frame.h;
  const std::span<const std::uint8_t> px(frame.pixels);
  const auto whole = [](const PixelRect& r) { return PixelRect{0, 0, r.w, r.h}; };
  json::Array emoji;
  for (const PixelRect& e : reading.emoji) {
    if (auto uri = cut_picture_uri(px, frame.w, frame.h, e, whole(e), 40)) emoji.emplace_back(std::move(*uri));
  }
  json::Array rect;
  // Fractions of the frame, so x 480 in a 1920 wide frame gives 0.25. A frame without width or
  // height must be turned away before this call, as chat_view does.
  rect.emplace_back(reading.rect.x / W);
  rect.emplace_back(reading.rect.y / H);
  rect.emplace_back(reading.rect.w / W);
  rect.emplace_back(reading.rect.h / H);
  json::Object view;
  view.emplace("rect", json::Value(std::move(rect)));
  view.emplace("name", reading.name ? json::Value(speaker::name_in_lang(target_lang, *reading.name)) : json::Value());
  view.emplace("ar", json::Value(std::move(*translation)));
  view.emplace("bg", json::Value(colour_text(reading.bg)));
  view.emplace("fg", json::Value(colour_text(reading.fg)));
  view.emplace("name_fg", json::Value(colour_text(reading.name_fg)));
  // Null both when no avatar was read and when its picture could not be cut; the badge follows the
  // same rule.
  view.emplace("avatar", reading.avatar ? uri_or_null(cut_picture_uri(px, frame.w, frame.h, *reading.avatar,
                                                                      whole(*reading.avatar), 56))
                                        : json::Value());
  view.emplace("badge", reading.badge ? uri_or_null(cut_picture_uri(px, frame.w, frame.h, *reading.badge,
                                                                    whole(*reading.badge), 28))
                                      : json::Value());
  view.emplace("emoji", json::Value(std::move(emoji)));
  return json::Value(std::move(view));
}

}  // namespace engine
