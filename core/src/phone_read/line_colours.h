#pragma once
// Colour probes along one recognised line of the phone cut-out: how blue the bubble behind it is, whether it is
// light text on blue, and the colour of its letters. Points are in enlarged pixels and read from the cut-out's
// frame-resolution copy, clamped to it.

#include <string>

#include "ocr/recognizer.h"
#include "phone_read/cutout.h"

namespace phone_read {

// The median blue minus red of the brightest third of 75 samples on and around the line: 0 on white, about 190 on
// a blue bubble.
double bubble_tint(const PhoneCutout& cut, const ocr::RecognizedLine& line);

// Letters clearly lighter than their surroundings, and the surroundings blue.
bool is_light_on_blue(const PhoneCutout& cut, const ocr::RecognizedLine& line);

// The letters' colour as "#rrggbb", as it would look on white and deepened by QUORVEL_NAME_INK (default 1.25).
std::string name_ink(const PhoneCutout& cut, const ocr::RecognizedLine& line);

// The factor that QUORVEL_NAME_INK holds, else 1.25.
double name_ink_factor();

}  // namespace phone_read
