#pragma once
// Speaker names written for the target language: Arabic script for "ar", "fa" and "ur" (fixed forms, the name list,
// generic roles, a short known translation, else letter by letter; Persian letter forms for "fa"), the name as read
// for any other language; and the Arabic label of a spoken language.

#include <optional>
#include <string>
#include <string_view>

namespace speaker {

// The name as shown for the target language. `known` is a translation of the name that the caller found (the
// reviewed memory's), if any.
std::string name_in_lang(std::string_view lang, std::string_view name, std::optional<std::string_view> known = {});

// The Arabic-script form for "ar", "fa" and "ur"; for other languages the name with its marks unified.
std::string transliterate_name(std::string_view lang, std::string_view name,
                               std::optional<std::string_view> known = {});

// The Arabic of a generic role phrase: «the cops», «officer 2», «officer lamar».
std::optional<std::string> role_phrase_ar(std::string_view text);

// For "ar" and a spoken language's exact English name: its Arabic phrase and ":" (empty for "Unknown Language").
std::optional<std::string> language_name_ar(std::string_view lang, std::string_view spoken);

}  // namespace speaker
