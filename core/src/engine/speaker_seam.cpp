/*
 * Binds the engine's speaker interface to the speaker functions, turning their answers into the
 * engine's own types. The binding has no state, so one const object serves each caller, whether it
 * is held or used by reference.
 */
#include "engine/speaker_seam.h"

#include "speaker/lines/detect.h"
#include "speaker/lines/tags.h"
#include "speaker/match.h"
#include "speaker/written.h"

namespace engine {

namespace {

class ProgramSpeakers final : public SpeakerSeam {
 public:
  std::optional<LanguageTag> split_language_tag(std::string_view line) const override {
    auto tag = speaker::split_language_tag(line);
    if (!tag) return std::nullopt;
    const auto kind = tag->kind == speaker::LanguageTag::Kind::Language ? LanguageTag::Kind::Language
                                                                        : LanguageTag::Kind::Name;
    // The rest is built as a string of its own, so the tag stays valid after the caller's line is
    // gone.
    return LanguageTag{kind, std::move(tag->name), std::string(tag->rest)};
  }
  bool is_known_name(std::string_view word) const override { return speaker::is_known_name(word); }
  std::optional<std::string> line_text_only(std::string_view line) const override {
    auto spoken = speaker::line_text_only(line);
    if (!spoken) return std::nullopt;
    return std::string(*spoken);
  }
  std::string strip_tags(std::string_view line) const override { return speaker::strip_tags(line); }
  std::string name_in_lang(std::string_view lang, std::string_view name) const override {
    return speaker::name_in_lang(lang, name);
  }
};

}  // namespace

const SpeakerSeam& speaker_functions() { return *speaker_seam(); }

std::shared_ptr<const SpeakerSeam> speaker_seam() {
  // Made once, on the first call; the static share keeps the reference from speaker_functions
  // valid after its temporary pointer is gone.
  static const auto speakers = std::make_shared<const ProgramSpeakers>();
  return speakers;
}

}  // namespace engine
