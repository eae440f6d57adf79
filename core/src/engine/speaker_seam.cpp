#include "engine/speaker_seam.h"

namespace engine {

namespace {

class NoSpeakers final : public SpeakerSeam {
 public:
  std::optional<LanguageTag> split_language_tag(std::string_view) const override { return std::nullopt; }
  bool is_known_name(std::string_view) const override { return false; }
};

}  // namespace

const SpeakerSeam& speaker_functions() {
  static const NoSpeakers speakers;
  return speakers;
}

}  // namespace engine
