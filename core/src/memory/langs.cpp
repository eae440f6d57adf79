/*
 * Holds one constant table of target languages and answers lookups from it by a linear scan on the
 * language code. Callers get references or a span into that table, so nothing is copied and the
 * results stay valid for the whole run.
 */
#include "memory/langs.h"

#include <array>

namespace translate {

namespace {

// Font stacks shared by several rows; the inner quotes belong to the CSS value, and each list ends
// in the generic sans-serif.
constexpr std::string_view kFontA = "\"Segoe UI\", Tahoma, sans-serif";
constexpr std::string_view kFontB = "\"Nirmala UI\", \"Segoe UI\", sans-serif";
constexpr std::string_view kFontC = "\"Leelawadee UI\", \"Segoe UI\", sans-serif";
constexpr std::string_view kFontD =
    "\"Yu Gothic UI\", \"Meiryo UI\", \"Hiragino Sans\", \"Noto Sans CJK JP\", \"Noto Sans JP\", sans-serif";

// Marks a row without a model as an empty optional, which a caller can tell apart from a name.
constexpr std::optional<std::string_view> kNoModel = std::nullopt;

// Rows follow the field order of LangInfo, and the size must match their number: a missing row
// would leave a record with an empty code, which language("") would then match. Service codes can
// differ within a row, as "fil" has "tl" for google but "fil" for azure.
const std::array<LangInfo, 22> kLanguages = {{
    {"ar", "Arabic", "العربية", "ar", "ar", "AR", "ar", kFontA, "opus-mt-en-ar", true},
    {"hi", "Hindi", "हिन्दी", "hi", "hi", "HI", "hi", kFontB, "opus-mt-en-hi", false},
    {"bn", "Bengali", "বাংলা", "bn", "bn", "BN", "bn", kFontB, kNoModel, false},
    {"ur", "Urdu", "اردو", "ur", "ur", "UR", "ur", kFontA, kNoModel, true},
    {"id", "Indonesian", "Bahasa Indonesia", "id", "id", "ID", "id", kFontA, "opus-mt-en-id", false},
    {"tr", "Turkish", "Türkçe", "tr", "tr", "TR", "tr", kFontA, kNoModel, false},
    {"vi", "Vietnamese", "Tiếng Việt", "vi", "vi", "VI", "vi", kFontA, "opus-mt-en-vi", false},
    {"fa", "Persian", "فارسی", "fa", "fa", "FA", "fa", kFontA, kNoModel, true},
    {"th", "Thai", "ไทย", "th", "th", "TH", "th", kFontC, kNoModel, false},
    {"ta", "Tamil", "தமிழ்", "ta", "ta", "TA", "ta", kFontB, kNoModel, false},
    {"te", "Telugu", "తెలుగు", "te", "te", "TE", "te", kFontB, kNoModel, false},
    {"mr", "Marathi", "मराठी", "mr", "mr", "MR", "mr", kFontB, kNoModel, false},
    {"uk", "Ukrainian", "Українська", "uk", "uk", "UK", "uk", kFontA, "opus-mt-en-uk", false},
    {"nl", "Dutch", "Nederlands", "nl", "nl", "NL", "nl", kFontA, "opus-mt-en-nl", false},
    {"fil", "Filipino", "Filipino", "tl", "fil", "TL", "tl", kFontA, kNoModel, false},
    {"ms", "Malay", "Bahasa Melayu", "ms", "ms", "MS", "ms", kFontA, kNoModel, false},
    {"sw", "Swahili", "Kiswahili", "sw", "sw", "SW", "sw", kFontA, kNoModel, false},
    {"ro", "Romanian", "Română", "ro", "ro", "RO", "ro", kFontA, "opus-mt-en-ro", false},
    {"el", "Greek", "Ελληνικά", "el", "el", "EL", "el", kFontA, kNoModel, false},
    {"cs", "Czech", "Čeština", "cs", "cs", "CS", "cs", kFontA, "opus-mt-en-cs", false},
    {"ja", "Japanese", "日本語", "ja", "ja", "JA", "ja", kFontD, kNoModel, false},
    {"hu", "Hungarian", "Magyar", "hu", "hu", "HU", "hu", kFontA, kNoModel, false},
}};

}  // namespace

const LangInfo& language(std::string_view code) noexcept {
  for (const LangInfo& l : kLanguages) {
    if (l.code == code) return l;
  }
  // Relies on Arabic staying the first row. An unknown code such as "xx" ends here, so a caller
  // that must notice the fallback has to compare the returned code with its own.
  return kLanguages.front();
}

std::span<const LangInfo> languages() noexcept { return kLanguages; }

}  // namespace translate
