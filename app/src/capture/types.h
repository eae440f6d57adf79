// Small value types shared by the capture module.
#pragma once

#include "config/types.h"

namespace capture {

// A crop in fractions of the picture's width and height (the settings' crop record).
using CropRect = config::CropRect;

}  // namespace capture
