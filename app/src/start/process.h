// Process-wide values of the start path, kept in fixed buffers so that the crash filter can read them from a
// signal handler without allocating. Written once by the start guard before any other thread of the program runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace app::start_detail {

inline constexpr std::size_t kPathMax = 4096;

struct Globals {
  char data_dir[kPathMax] = {};        // the data folder; empty: not set
  char exe[kPathMax] = {};             // the program file, for relaunches; empty: unknown
  std::atomic<bool> data_dir_set{false};
  std::atomic<bool> shown{false};
  std::atomic<bool> safe{false};
};
Globals& globals();

// Async-signal-safe helpers of the crash path.
std::size_t cat(char* buf, std::size_t used, std::size_t cap, const char* s);
std::size_t cat_u64(char* buf, std::size_t used, std::size_t cap, std::uint64_t v);
std::size_t cat_hex(char* buf, std::size_t used, std::size_t cap, std::uint64_t v);
// Writes `len` bytes as the whole new file `dir/name` through a temporary file, flush and rename.
void save_file_raw(const char* dir, const char* name, const char* bytes, std::size_t len);
// The whole-seconds clock of the crash path (the system clock read with clock_gettime).
std::uint64_t raw_now();
// start-state.txt's counter field read without allocating; 0 when missing or garbled.
std::uint32_t raw_read_counter();
// mark_start_failed, the relaunch and the start-error file without allocating.
void raw_mark_failed();
void raw_write_start_error(const char* message, std::size_t len);
void raw_relaunch(bool failed);

}  // namespace app::start_detail
