// The limits every page script runs under, in one place so that tests can run them small.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pagescript {

struct Limits {
  std::uint64_t memory_bytes = std::uint64_t{32} << 20;          // engine memory of one script's zone
  std::size_t stack_bytes = std::size_t{512} << 10;              // native stack quota of the script engine
  std::chrono::microseconds load_time{2'000'000};                // script time for evaluating the prelude and script
  std::chrono::microseconds call_time{250'000};                  // script time of one page call
  std::chrono::microseconds wall_time{5'000'000};                // wall-clock bound of a load or a call
  std::size_t max_answer_bytes = 2'097'152;                      // longest page answer that is read
};

// The limits that new runtimes get (the defaults above unless a test replaced them).
Limits current_limits();
void set_limits_for_tests(const Limits& limits);

}  // namespace pagescript
