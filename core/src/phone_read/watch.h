#pragma once
// When the phone is worth reading: its ink profile must have changed and settled, and between readings of an
// unchanged phone a back-off wait passes (2.5 s, doubled up to 10 s while readings fail or repeat).

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace phone_read {

using WatchClock = std::chrono::steady_clock;
using WatchInstant = WatchClock::time_point;

struct PhoneWatch {
  std::vector<std::uint8_t> profile;  // the profile stored at the last comparison
  std::chrono::nanoseconds wait = std::chrono::milliseconds(2500);
  std::optional<WatchInstant> last_compared;
  std::optional<WatchInstant> moved_at;  // when the picture last changed or was first seen
  std::optional<WatchInstant> last_read;  // set by the caller after a reading
  bool moved = false;                     // a change since the last reading; cleared by the caller
};

// Whether the phone should be read in this pass. Profiles closer than 150 ms to the last comparison are dropped;
// a distance of QUORVEL_PHONE_MOVED (default 20) or more counts as a change. The caller sets last_read and clears
// moved when it reads.
bool reading_due(PhoneWatch& watch, std::vector<std::uint8_t> profile, WatchInstant now);

// The least mean absolute difference of the two profiles aligned and shifted by one band either way; the largest
// finite double when their lengths differ or they are empty.
double profile_distance(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

// Doubles the wait up to 10 s after a failed or repeated reading (grow), else sets it back to 2.5 s.
void doubled_wait(PhoneWatch& watch, bool grow);

// The change threshold that QUORVEL_PHONE_MOVED holds, else 20.
double moved_threshold();

}  // namespace phone_read
