// The window and monitor rules of the capture that need no window system: finding a window by title in a listed set,
// the monitor entries offered for a "screen:" source with their ids and numbers, and the display colour arithmetic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "json/value.h"

// In namespace capture_windows: the names of the window capture the program is written against (X11 behind them).
namespace capture_windows {

// One listed window (see the platform's listing rule), front to back.
struct WindowEntry {
  std::uint64_t handle = 0;
  std::string title;
  std::optional<std::string> process;  // the executable's file name
};

// Picks the window for a wanted title among listed windows:
// 1. the first whose title, with Unicode white space trimmed at both ends, equals the trimmed wanted title;
// 2. else the first whose trimmed title is not empty and contains the wanted title (case-sensitive);
// 3. else, for exactly "PS Remote Play", the first whose process is "RemotePlay.exe" (ASCII case ignored) and whose
//    trimmed title is not empty.
// A wanted title that is empty or only white space finds no window (it would otherwise match every title).
std::optional<std::uint64_t> pick_window(const std::vector<WindowEntry>& listed, std::string_view wanted);

// One monitor offered for capture.
struct MonitorEntry {
  std::string id;            // "\\.\DISPLAY<n>", the text after "screen:"
  std::uint64_t number = 0;  // the number in the id
  std::string name;          // the monitor's name; empty when it has none or only white space
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  friend bool operator==(const MonitorEntry&, const MonitorEntry&) = default;
};

// The id of the n-th monitor (from 1): "\\.\DISPLAY" followed by n.
std::string monitor_id(std::uint64_t n);

// The number of an id: every "\\.\DISPLAY" removed, the rest read as an unsigned decimal (one leading "+" allowed);
// 0 when the rest is empty, a lone sign, holds a non-digit or overflows.
std::uint64_t monitor_number(std::string_view id);

// Sorts by number, ascending; equal numbers keep their order.
void sort_monitors(std::vector<MonitorEntry>& monitors);

// Sorts by title compared in lower case (full case mapping) byte by byte, ascending: a title that is a prefix of
// another comes first; equal titles keep their order.
void sort_windows(std::vector<WindowEntry>& windows);

// The list records sent to the web interface, keys in this order: {"id", "number", "name", "w", "h"} and
// {"title", "process"} (the process "" when unknown; the handle is not sent). The list replies are the compact
// arrays of these: json::to_text(monitors), json::to_text(windows).
const json::Record<MonitorEntry>& json_record(const MonitorEntry*);
const json::Record<WindowEntry>& json_record(const WindowEntry*);

// The HDR white factor of a display's colour state, from the advanced-colour bits and the SDR white level. The
// display counts as HDR only when, of bits 1-3, exactly bit 1 is set; then the factor is level / 1000 (2.5 when the
// level is 0 or unknown), clamped to 1.0 ... 6.25. (X11 has no HDR output state, so here every display is SDR and
// hdr_white_factor gives none; the arithmetic is kept for the capture's colour path.)
bool hdr_enabled(std::uint32_t advanced_colour_bits);
float white_factor(std::optional<std::uint32_t> sdr_white_level);

}  // namespace capture_windows

namespace capture {
// {"id", "number", "name", "w", "h"} as a value (keys sorted by the value's object).
json::Value monitor_to_value(const capture_windows::MonitorEntry& m);
}  // namespace capture
