#pragma once
// The engine's seam to the speaker code: the speaker tests the engine asks, behind one interface so that the engine's
// own tests script them. `speaker_functions()` is the program's binding.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// What speaker::split_language_tag reads at the start of a line: a spoken-language tag ("In Spanish: Hola" gives
// Language "Spanish" and the rest "Hola") or a known speaker's name before a colon.
struct LanguageTag {
  enum class Kind { Language, Name };
  Kind kind = Kind::Language;
  std::string name;  // the language's English name, or the speaker's name
  std::string rest;  // the line after the tag
  bool operator==(const LanguageTag&) const = default;
};

class SpeakerSeam {
 public:
  virtual ~SpeakerSeam() = default;
  virtual std::optional<LanguageTag> split_language_tag(std::string_view line) const = 0;
  // Whether a word is a known character name.
  virtual bool is_known_name(std::string_view word) const = 0;
  // The spoken part of a line after a speaker name, language tag or like prefix; none without one.
  virtual std::optional<std::string> line_text_only(std::string_view line) const {
    (void)line;
    return std::nullopt;
  }
  // The line without its bracketed tags.
  virtual std::string strip_tags(std::string_view line) const { return std::string(line); }
  // A speaker name as written in the target language.
  virtual std::string name_in_lang(std::string_view lang, std::string_view name) const {
    (void)lang;
    return std::string(name);
  }
};

// The program's speaker functions: speaker::split_language_tag, speaker::is_known_name, speaker::line_text_only and
// speaker::strip_tags.
const SpeakerSeam& speaker_functions();
// The same binding, to be held.
std::shared_ptr<const SpeakerSeam> speaker_seam();

}  // namespace engine
