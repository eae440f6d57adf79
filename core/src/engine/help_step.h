#pragma once
// The help box step of the pass (game "gta6"): the box found, read again only when its picture changed, translated
// as a menu text and kept on "help"; cleared at once when the step does not apply.

#include <optional>
#include <string_view>

#include "engine/pass.h"
#include "helpbox/reader.h"

namespace engine {

// One pass of the step.
void help_box_step(PassRun& run);

// The recogniser for the reader key: the model-based one when the settings ask for it and it is ready, else the
// system one.
const ocr::OcrEngines& pick_for(const config::Config& cfg, const ocr::OcrEngines& engines, std::string_view key);

// The reading of the box: the stored one while the box's small look differs by less than 6 on average from the one
// it was read with, else a new reading (stored, even when none).
std::optional<helpbox::HelpBoxRead> read_help_area(PassRun& run, const helpbox::PxRect& box);

}  // namespace engine
