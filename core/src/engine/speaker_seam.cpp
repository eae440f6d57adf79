#include "engine/speaker_seam.h"

#include "speaker/lines/detect.h"
#include "speaker/match.h"

namespace engine {

namespace {

class ProgramSpeakers final : public SpeakerSeam {
 public:
  std::optional<LanguageTag> split_language_tag(std::string_view line) const override {
    auto tag = speaker::split_language_tag(line);
    if (!tag) return std::nullopt;
    const auto kind = tag->kind == speaker::LanguageTag::Kind::Language ? LanguageTag::Kind::Language
                                                                        : LanguageTag::Kind::Name;
    return LanguageTag{kind, std::move(tag->name), std::string(tag->rest)};
  }
  bool is_known_name(std::string_view word) const override { return speaker::is_known_name(word); }
};

}  // namespace

const SpeakerSeam& speaker_functions() {
  static const ProgramSpeakers speakers;
  return speakers;
}

}  // namespace engine
