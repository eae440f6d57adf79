// The payload of the event "geom" that tells an overlay window how large the game's picture is and where the window
// sits on it, all in physical pixels.
#pragma once

#include <cstdint>
#include <string>

#include "json/record.h"

// In namespace overlay: the overlay geometry event, named as its owner app/src/overlay names it.
namespace overlay {

struct OverlayGeom {
  std::string placement;  // the area's placement, or "screen", "phone", "buttons" for the whole-picture windows
  std::int32_t client_h = 0;
  std::int32_t client_w = 0;
  std::int32_t win_x = 0;  // the window's offset from the picture's top-left corner
  std::int32_t win_y = 0;
  // Over all five fields, the placement byte for byte: the overlay manager sends "geom" only when this changes.
  friend bool operator==(const OverlayGeom&, const OverlayGeom&) = default;
};

const json::Record<OverlayGeom>& json_record(const OverlayGeom*);

// {"placement","client_h","client_w","win_x","win_y"}, compact.
std::string geom_to_json(const OverlayGeom& g);

}  // namespace overlay
