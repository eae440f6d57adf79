// Which sound input belongs to the capture card: the one the settings name, or the automatic choice by the card's
// name; and the sorted list of input names.
#pragma once

#include <string>
#include <vector>

namespace card_sound {

// Names sorted by their bytes, adjacent duplicates removed.
std::vector<std::string> sorted_names(std::vector<std::string> names);

struct Choice {
  enum class Kind { Chosen, Missing, None } kind = Kind::None;
  std::string name;  // Chosen: the input; Missing: the configured name
};

// `configured` not empty: the input with exactly that name, else Missing. Empty: the first input whose lower-case
// name contains the lower-case device name; else the input whose name holds more than half of the device name's words
// (alphanumeric runs of three bytes or more), the most of them, the later on equal counts; else None.
Choice choose_input(const std::vector<std::string>& inputs, const std::string& device, const std::string& configured);

}  // namespace card_sound
