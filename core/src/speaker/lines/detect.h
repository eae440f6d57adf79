#pragma once
// What a subtitle line opens with: the speaker's name («JASON: …», misread, split in two or run together), a
// spoken-language tag («In Spanish: …», «Unknown Language: …»), and the spoken text after them. Every "rest" is a view
// into the caller's line (a suffix cut on a character boundary); names, languages and colours are owned strings.
// Pure functions; callable from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace speaker {

// A coloured phrase of a line as the caller has it: its text and a colour text such as "#ffd25a".
struct SpeakerLabel {
  std::string text;
  std::string colour;
  bool operator==(const SpeakerLabel&) const = default;
};

struct ColonSplit {
  std::string name;
  std::string_view rest;
  bool operator==(const ColonSplit&) const = default;
};

// A spoken-language tag (the language's English name as listed) or a known name before a colon.
struct LanguageTag {
  enum class Kind { Language, Name };
  Kind kind = Kind::Language;
  std::string name;
  std::string_view rest;
  bool operator==(const LanguageTag&) const = default;
};

struct SpokenLine {
  std::string language;
  std::string_view rest;
  bool operator==(const SpokenLine&) const = default;
};

struct FoundSpeaker {
  std::string name;
  std::string_view rest;
  bool operator==(const FoundSpeaker&) const = default;
};

struct LabelledSpeaker {
  std::string name;
  std::string colour;
  std::string_view rest;
  bool operator==(const LabelledSpeaker&) const = default;
};

// A short name (one to three words, its colon within the first 25 bytes) before a colon, and the rest with at least
// two letters: «JASON: Hey there» gives («JASON», «Hey there»).
std::optional<ColonSplit> split_colon_prefix(std::string_view line);

// The colon prefix read as a spoken-language tag (misreadings allowed: «IN SPAN1SH:»), else as a known name.
std::optional<LanguageTag> split_language_tag(std::string_view line);

// «Unknown Language: …», or «In <Language>: …» written as the game writes it (capital I, capitalised language words);
// an unlisted language is kept as read.
std::optional<SpokenLine> unknown_language_line(std::string_view line);

// The speaker's name label at the start of the line («JASON:», «BAE LUXE:»); none for language lines.
std::optional<FoundSpeaker> find_speaker(std::string_view line);

// A two-part name split by a space or run together («BAE LUXE:», «DREQUAN,»), coloured by the matching label.
std::optional<LabelledSpeaker> split_at_words(std::string_view line, const std::vector<SpeakerLabel>& labels);

// The speaker whose coloured label starts the line.
std::optional<LabelledSpeaker> match_known_label(std::string_view line, const std::vector<SpeakerLabel>& labels);

// The spoken text after any language tag and speaker name, or none when nothing precedes it.
std::optional<std::string_view> line_text_only(std::string_view line);

}  // namespace speaker
