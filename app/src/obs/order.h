#pragma once
// The order of the stream-recording program's inputs as offered to the user: capture-like inputs first.

#include <algorithm>
#include <string_view>
#include <vector>

namespace obs {

// An input is capture-like when its kind contains "dshow" or "capture" (case as written).
inline bool is_capture_kind(std::string_view kind) {
  return kind.find("dshow") != std::string_view::npos || kind.find("capture") != std::string_view::npos;
}

// Capture-like inputs first, all others after; each group keeps the order of the program's answer. `kind_of` gives
// an input's kind.
template <class Input, class KindOf>
void sort_inputs_capture_first(std::vector<Input>& inputs, KindOf kind_of) {
  std::stable_sort(inputs.begin(), inputs.end(), [&](const Input& a, const Input& b) {
    return is_capture_kind(kind_of(a)) && !is_capture_kind(kind_of(b));
  });
}

}  // namespace obs
