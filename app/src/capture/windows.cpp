/*
 * Turns lists of windows and monitors supplied by the caller into a chosen handle, a sorted order
 * or JSON, and does the arithmetic for display ids and HDR brightness. The functions keep no state
 * between calls apart from two JSON records, built on first use and then shared. The sorts reorder
 * the caller's vector in place, while picking a window only reads its list, so the order of that
 * list decides between equal matches.
 */
#include "capture/windows.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "config/text.h"
#include "text/text.h"

namespace capture_windows {

namespace {
constexpr std::string_view kDisplayPrefix = "\\\\.\\DISPLAY";

// The sizes are compared first because std::equal takes its length from a alone and would read
// past a shorter b. The casts keep bytes above 127 from reaching tolower as negative values, which
// is undefined.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

std::optional<std::uint64_t> pick_window(const std::vector<WindowEntry>& listed, std::string_view wanted) {
  const std::string_view want = config::text::trim(wanted);
  if (want.empty()) return std::nullopt;
  // Each rule scans the whole list before the next one starts, so an exact title far back beats a
  // partial match in front.
  for (const WindowEntry& w : listed)
    if (config::text::trim(w.title) == want) return w.handle;
  // The search uses the untrimmed text: "Game " with its trailing space does not match "Game2".
  for (const WindowEntry& w : listed)
    if (!config::text::trim(w.title).empty() && w.title.find(wanted) != std::string::npos) return w.handle;
  if (wanted == "PS Remote Play") {
    for (const WindowEntry& w : listed)
      if (w.process && ascii_iequal(*w.process, "RemotePlay.exe") && !config::text::trim(w.title).empty())
        return w.handle;
  }
  return std::nullopt;
}

std::string monitor_id(std::uint64_t n) { return std::string(kDisplayPrefix) + std::to_string(n); }

std::uint64_t monitor_number(std::string_view id) {
  std::string rest;
  // Text on both sides of a removed prefix is joined: "5\\.\DISPLAY2" leaves "52".
  for (std::size_t i = 0; i < id.size();) {
    if (id.substr(i).starts_with(kDisplayPrefix)) {
      i += kDisplayPrefix.size();
    } else {
      rest.push_back(id[i++]);
    }
  }
  std::string_view digits = rest;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  std::uint64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap unnoticed. With n at
    // 1844674407370955161, a digit 5 still fits and a digit 6 gives 0.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

void sort_monitors(std::vector<MonitorEntry>& monitors) {
  auto less = [](const MonitorEntry& a, const MonitorEntry& b) { return a.number < b.number; };
  // Both branches give the same order; the strict comparison stops a swap between equal numbers.
  if (monitors.size() <= 20) {
    for (std::size_t i = 1; i < monitors.size(); ++i)
      for (std::size_t j = i; j > 0 && less(monitors[j], monitors[j - 1]); --j) std::swap(monitors[j], monitors[j - 1]);
    return;
  }
  std::stable_sort(monitors.begin(), monitors.end(), less);
}

void sort_windows(std::vector<WindowEntry>& windows) {
  std::vector<std::pair<std::string, WindowEntry>> keyed;
  keyed.reserve(windows.size());
  // std::move is only a cast here, so the title is still intact when to_lower reads it; the entry
  // moves inside emplace_back.
  for (WindowEntry& w : windows) keyed.emplace_back(text::to_lower(w.title), std::move(w));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) windows[i] = std::move(keyed[i].second);
}

namespace {
// A window's process as listed: its file name, "" when unknown.
json::FieldCodec<std::optional<std::string>> process_codec() {
  // Both functions must turn a missing process into the same empty string, or the two output
  // routes would differ.
  json::FieldCodec<std::optional<std::string>> c;
  c.to_value = [](const std::optional<std::string>& p) { return json::Value(p.value_or(std::string())); };
  c.write = [](json::Writer& w, const std::optional<std::string>& p) { w.string(p ? *p : std::string_view()); };
  return c;
}
}  // namespace

// The pointer only selects the overload by type and is never read.
const json::Record<MonitorEntry>& json_record(const MonitorEntry*) {
  static const json::Record<MonitorEntry> r = json::Record<MonitorEntry>("MonitorEntry")
                                                  .field("id", &MonitorEntry::id)
                                                  .field("number", &MonitorEntry::number)
                                                  .field("name", &MonitorEntry::name)
                                                  .field("w", &MonitorEntry::w)
                                                  .field("h", &MonitorEntry::h);
  return r;
}

const json::Record<WindowEntry>& json_record(const WindowEntry*) {
  static const json::Record<WindowEntry> r = json::Record<WindowEntry>("WindowEntry")
                                                 .field("title", &WindowEntry::title)
                                                 .field("process", &WindowEntry::process, process_codec());
  return r;
}

// Bit 0 is ignored: 0b0011 counts as HDR, 0b0110 does not.
bool hdr_enabled(std::uint32_t bits) { return (bits & 0b1110u) == 0b0010u; }

float white_factor(std::optional<std::uint32_t> level) {
  // A level of 2500 gives 2.5, 80 is raised to 1.0 and 10000 is cut to 6.25.
  float f = (!level || *level == 0) ? 2.5f : static_cast<float>(*level) / 1000.0f;
  return std::clamp(f, 1.0f, 6.25f);
}

}  // namespace capture_windows

namespace capture {
json::Value monitor_to_value(const capture_windows::MonitorEntry& m) { return json::to_value(m); }
}  // namespace capture
