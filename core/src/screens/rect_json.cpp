#include "screens/rect_json.h"

namespace screens {

const json::Record<Rect>& json_record(const Rect*) {
  static const json::Record<Rect> r = json::Record<Rect>("Rect", +[] { return Rect{}; })
                                          .field("x", &Rect::x)
                                          .field("y", &Rect::y)
                                          .field("w", &Rect::w)
                                          .field("h", &Rect::h);
  return r;
}

namespace {
const json::Record<Rect>& rec() { return json_record(static_cast<const Rect*>(nullptr)); }
}  // namespace

json::Value rect_to_value(const Rect& rect) { return rec().to_value(rect); }
json::Result<Rect> rect_from_object(const json::Value& object) { return rec().from_value(object); }
json::Result<Rect> rect_from_array(const json::Value& array) { return rec().from_value(array); }
json::Result<Rect> rect_from_value(const json::Value& value) { return rec().from_value(value); }
json::Result<Rect> read_rect(json::Reader& reader) { return rec().read(reader); }

}  // namespace screens
