/*
 * Decides when to read by keeping timestamps and the last compared profile in a PhoneWatch.
 * reading_due compares profiles, restarts the settling time on a change, then checks the time
 * since the last reading. The caller must record that reading, or the spacing between readings
 * never applies.
 */
#include "phone_read/watch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace phone_read {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Time since `then`, never negative.
nanoseconds since(WatchInstant now, WatchInstant then) {
  return now > then ? std::chrono::duration_cast<nanoseconds>(now - then) : nanoseconds{0};
}

double mean_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int shift) {
  const std::size_t n = a.size();
  std::uint64_t sum = 0, pairs = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // Only overlapping bands are averaged, so a shift is not penalised for the band it loses at an
    // end.
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(k) - shift;
    if (m < 0 || m >= static_cast<std::ptrdiff_t>(n)) continue;
    sum += static_cast<std::uint64_t>(std::abs(int{a[k]} - int{b[static_cast<std::size_t>(m)]}));
    ++pairs;
  }
  return pairs == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(pairs);
}

}  // namespace

double moved_threshold() {
  const char* v = std::getenv("QUORVEL_PHONE_MOVED");
  if (v == nullptr || *v == '\0') return 20.0;
  // the whole text must be the number
  std::string s(v);
  char* end = nullptr;
  const double t = std::strtod(s.c_str(), &end);
  // "12abc" and "inf" both fall back to 20.
  if (end == s.c_str() || *end != '\0' || !std::isfinite(t)) return 20.0;
  return t;
}

double profile_distance(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // The largest double reaches any finite threshold, so a profile of a new length counts as a
  // change.
  if (a.size() != b.size() || a.empty()) return std::numeric_limits<double>::max();
  return std::min({mean_difference(a, b, 0), mean_difference(a, b, 1), mean_difference(a, b, -1)});
}

bool reading_due(PhoneWatch& watch, std::vector<std::uint8_t> profile, WatchInstant now) {
  const bool too_soon = watch.last_compared && since(now, *watch.last_compared) < milliseconds(150);
  if (too_soon) {
    // A dropped profile still goes on to the time checks below, which need moved_at to be set.
    if (!watch.moved_at) return false;
  } else {
    if (watch.last_compared && profile_distance(profile, watch.profile) >= moved_threshold()) {
      watch.moved_at = now;
      watch.moved = true;
    }
    if (!watch.moved_at) watch.moved_at = now;
    watch.profile = std::move(profile);
    watch.last_compared = now;
  }
  if (since(now, *watch.moved_at) < milliseconds(500)) return false;
  if (!watch.last_read) return true;
  const nanoseconds e = since(now, *watch.last_read);
  // After a change 300 ms past the last reading, settling ends at 800 ms, but the next reading is
  // due at 1000 ms.
  return watch.moved ? e >= milliseconds(1000) : e >= watch.wait;
}

void doubled_wait(PhoneWatch& watch, bool grow) {
  if (!grow) {
    watch.wait = milliseconds(2500);
    return;
  }
  // Repeated growth gives 2.5, 5, 10 and then 10 seconds again.
  watch.wait = std::min<nanoseconds>(watch.wait * 2, milliseconds(10000));
}

}  // namespace phone_read
