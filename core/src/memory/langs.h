#pragma once
// The built-in table of target languages.

#include <optional>
#include <span>
#include <string_view>

// In namespace translate: the translators' table of target languages, here so that the memory below them reads it.
namespace translate {

struct LangInfo {
  std::string_view code;         // the settings' language code, the table's key
  std::string_view english_name;
  std::string_view native_name;
  std::string_view google;       // target codes of the web services
  std::string_view azure;
  std::string_view deepl;        // upper case
  std::string_view libre;
  std::string_view font_stack;   // CSS font-family list
  std::optional<std::string_view> model;  // last part of the public ONNX English-to-language model's repository id
  bool rtl = false;              // the script runs right to left
};

// The record of a code (exact, case-sensitive); any other code, the empty one included, gives Arabic.
const LangInfo& language(std::string_view code) noexcept;

// All records in table order (Arabic first).
std::span<const LangInfo> languages() noexcept;

}  // namespace translate
