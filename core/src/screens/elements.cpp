/*
 * Reads a record's fields one after another from a JSON array. Each reader takes one element from
 * the shared cursor and decodes it through the codec of its result type, so the readers must be
 * called in the record's field order.
 */
#include "screens/elements.h"

#include "json/codec.h"
#include "screens/cards_json.h"
#include "screens/rect_json.h"

namespace screens {
namespace {

template <class T>
Next<T> next_of(ElementCursor& cursor) {
  const json::Value* v = cursor.take();
  // An ended array is a success holding nothing, distinct from the error below.
  if (!v) return std::optional<T>();
  std::optional<T> out(std::in_place);
  json::Error e;
  // The cursor has already moved past this element, so calling again after an error reads the
  // following one.
  if (!json::Codec<T>::from_value(*v, *out, e)) return e;
  return out;
}

}  // namespace

Next<std::string> next_text(ElementCursor& cursor) { return next_of<std::string>(cursor); }
Next<std::vector<std::string>> next_text_list(ElementCursor& cursor) {
  return next_of<std::vector<std::string>>(cursor);
}
Next<std::optional<Rect>> next_optional_rect(ElementCursor& cursor) { return next_of<std::optional<Rect>>(cursor); }
Next<std::vector<CardLine>> next_card_lines(ElementCursor& cursor) { return next_of<std::vector<CardLine>>(cursor); }
Next<std::vector<CardRow>> next_card_rows(ElementCursor& cursor) { return next_of<std::vector<CardRow>>(cursor); }
Next<bool> next_bool(ElementCursor& cursor) { return next_of<bool>(cursor); }
Next<double> next_number(ElementCursor& cursor) { return next_of<double>(cursor); }
Next<std::uint32_t> next_u32(ElementCursor& cursor) { return next_of<std::uint32_t>(cursor); }

}  // namespace screens
