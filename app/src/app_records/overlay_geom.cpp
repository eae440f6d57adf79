/*
 * Writes the overlay geometry event as JSON text. The static record is built on first use, and its
 * field order is the key order of the payload, with height before width and the window's offset
 * last.
 */
#include "app_records/overlay_geom.h"

namespace overlay {

const json::Record<OverlayGeom>& json_record(const OverlayGeom*) {
  static const json::Record<OverlayGeom> r = json::Record<OverlayGeom>("OverlayGeom")
                                                 .field("placement", &OverlayGeom::placement)
                                                 .field("client_h", &OverlayGeom::client_h)
                                                 .field("client_w", &OverlayGeom::client_w)
                                                 .field("win_x", &OverlayGeom::win_x)
                                                 .field("win_y", &OverlayGeom::win_y);
  return r;
}

std::string geom_to_json(const OverlayGeom& g) { return json::to_text(g); }

}  // namespace overlay
