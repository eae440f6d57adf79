// How long the protocol tests wait for what another thread or a loopback peer does (a packet, an event, a log line):
// long enough for a loaded machine under the sanitizers, since a wait that holds ends as soon as it holds. A wait for
// something that must not come, or for an end that must come before one of the library's own timeouts, names its own
// limit.
#pragma once

namespace rovend_test {

inline constexpr int kComesWithinMs = 30000;

}  // namespace rovend_test
