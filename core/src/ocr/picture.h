#pragma once
// The recogniser's picture types (RgbaPicture, PixelRect, crop_area) live in the small value-type module ocr_types,
// which the button pictures use as well; the recogniser's own code includes them through this header.

#include "ocr/types/picture.h"
