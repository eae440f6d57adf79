#pragma once
// The time limit of a test that measures one of the program's own deadlines (a budget, a time-out it must keep): the
// figure means something in a build without the sanitizers; a sanitizer build on a busy machine runs the same code
// several times slower, so there the limit only tells a wait that ended from one that goes on.

#include <chrono>

namespace test_support {

#if defined(QV_SANITIZE_ADDRESS) || defined(QV_SANITIZE_THREAD)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// `limit` in a build without the sanitizers, `sanitized` under them.
constexpr std::chrono::milliseconds deadline_limit(std::chrono::milliseconds limit,
                                                   std::chrono::milliseconds sanitized = std::chrono::seconds(20)) {
  return kSanitized ? sanitized : limit;
}

}  // namespace test_support
