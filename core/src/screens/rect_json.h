// JSON form of the layout rectangle: an object {"x", "y", "w", "h"} or an array [x, y, w, h].
#pragma once

#include "json/error.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "screens/rect.h"

namespace screens {

// The record declaration ("struct Rect"); makes Rect usable as a field kind of other records.
const json::Record<Rect>& json_record(const Rect*);

// An object with the four keys; a number that is not finite becomes null.
json::Value rect_to_value(const Rect& rect);

// From a parsed value: an object by key, an array by position (at most 4 elements). A missing key or element
// gives 0; a value that is no number fails, null included.
json::Result<Rect> rect_from_object(const json::Value& object);
json::Result<Rect> rect_from_array(const json::Value& array);
// Either form; any other kind of value fails naming "struct Rect".
json::Result<Rect> rect_from_value(const json::Value& value);

// From JSON text at the reader's position, object or array form. A key given twice fails with
// "duplicate field `x`"; a fifth element with "trailing characters".
json::Result<Rect> read_rect(json::Reader& reader);

}  // namespace screens
