// Element readers for reading a layout record from a JSON array by position: each takes the next element and
// gives its value, nothing when the array has ended (the caller then keeps the field's default), or an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/error.h"
#include "json/value.h"
#include "screens/cards.h"
#include "screens/rect.h"

namespace screens {

// The position reached in a JSON array being read element by element.
class ElementCursor {
 public:
  explicit ElementCursor(const json::Array& elements) noexcept : elements_(&elements) {}
  // The next element, or nullptr when none is left.
  const json::Value* take() noexcept { return next_ < elements_->size() ? &(*elements_)[next_++] : nullptr; }
  std::size_t taken() const noexcept { return next_; }

 private:
  const json::Array* elements_;
  std::size_t next_ = 0;
};

// A value read from the next element, or nothing at the end of the array.
template <class T>
using Next = json::Result<std::optional<T>>;

Next<std::string> next_text(ElementCursor& cursor);                     // a string
Next<std::vector<std::string>> next_text_list(ElementCursor& cursor);  // an array of strings
Next<std::optional<Rect>> next_optional_rect(ElementCursor& cursor);    // null: absent; object or array
Next<std::vector<CardLine>> next_card_lines(ElementCursor& cursor);     // an array of card lines
Next<std::vector<CardRow>> next_card_rows(ElementCursor& cursor);       // an array of card rows
Next<bool> next_bool(ElementCursor& cursor);                            // true or false
Next<double> next_number(ElementCursor& cursor);                        // any number
Next<std::uint32_t> next_u32(ElementCursor& cursor);                    // an integer 0 .. 4294967295

}  // namespace screens
