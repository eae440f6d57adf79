/*
 * Converts rectangles to and from JSON through one field record, so writing and all forms of
 * reading share the same keys.
 */
#include "screens/rect_json.h"

namespace screens {

using json::record_of;

const json::Record<Rect>& json_record(const Rect*) {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Array elements go by position: [0.1, 0.2, 0.5, 0.3] gives w 0.5 and h 0.3.
  static const json::Record<Rect> r = json::Record<Rect>("Rect", +[] { return Rect{}; })
                                          .field("x", &Rect::x)
                                          .field("y", &Rect::y)
                                          .field("w", &Rect::w)
                                          .field("h", &Rect::h);
  return r;
}

json::Value rect_to_value(const Rect& rect) { return record_of<Rect>().to_value(rect); }
json::Result<Rect> rect_from_object(const json::Value& object) { return record_of<Rect>().from_value(object); }
json::Result<Rect> rect_from_array(const json::Value& array) { return record_of<Rect>().from_value(array); }
json::Result<Rect> rect_from_value(const json::Value& value) { return record_of<Rect>().from_value(value); }
json::Result<Rect> read_rect(json::Reader& reader) { return record_of<Rect>().read(reader); }

}  // namespace screens
