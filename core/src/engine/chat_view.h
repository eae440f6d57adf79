#pragma once
// The chat panel's translated view and the small text and picture utilities the phone views share.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "config/types.h"
#include "engine/menu_text.h"
#include "engine/seams.h"
#include "json/value.h"

namespace engine {

// False only when the English holds a letter and the translation, without ASCII digits and braces, holds none.
bool translation_usable(std::string_view english, std::string_view translation);

// The distinct words of the text, lower-cased, split at white space.
std::set<std::string> word_set(std::string_view text);

// Runs of white space made single blanks, the ends trimmed.
std::string single_spaced(std::string_view text);

// " {1}{2}...{n}" added to a translation of a text with n icons that holds no "{" (nothing for n = 0).
void append_marks(std::string& translation, std::size_t n);

// The name written for the settings' target language; a trailing "…" (on a name of 3 bytes or more) kept.
std::string chat_name_in_lang(const config::Config& settings, std::string_view name);

// "data:image/png;base64,..." of the rectangle (relative to the origin's corner) cut from the w x h RGBA picture at
// `size` pixels high; nothing when it cannot be cut.
std::optional<std::string> cut_picture_uri(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h,
                                           const PixelRect& origin, const PixelRect& rect, std::uint32_t size);

// The translated view of one chat panel message, or nothing while no translation is known (the text is then sent
// once as a "__menu" job). The caller holds the memory's lock and the menu translations' lock.
std::optional<json::Value> build_chat_view(MenuContext& ctx, const std::string& target_lang,
                                           const capture::CapturedFrame& frame, ChatReading reading);

}  // namespace engine
