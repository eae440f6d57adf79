// A store clock that moves only when told to, or when someone sleeps on it.
#pragma once

#include <atomic>
#include <chrono>

#include "tv/store.h"

namespace tv_test {

struct FakeClock {
  std::atomic<std::int64_t> ms{1'000'000};
  tv::Instant now() const { return tv::Instant(std::chrono::milliseconds(ms.load())); }
  void advance(std::chrono::milliseconds d) { ms += d.count(); }
  tv::StoreClock store_clock() {
    return tv::StoreClock{[this] { return now(); }, [this](std::chrono::milliseconds d) { advance(d); }};
  }
};

}  // namespace tv_test
