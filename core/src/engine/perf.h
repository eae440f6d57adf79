#pragma once
// Timing counters: the recent timings of the engine's three stages (reading a frame, translating a line, and the age
// of a line when its translation is ready) for the perf report.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/thread_annotations.h"
#include "engine/clock.h"
#include "json/value.h"

// In namespace perf: the perf report's counters, named for the report they fill (perf::Row, perf::PerfCounters).
namespace perf {

enum Row : std::size_t { kRead = 0, kTranslate = 1, kReady = 2 };

struct Sample {
  engine::Instant at;  // when it was recorded
  double ms = 0;
};

// The counters behind one mutex, absent until the first sample. A row keeps at most 5000 samples, none older than
// 60 s when a sample is recorded.
class PerfCounters {
 public:
  explicit PerfCounters(base::Clock clock) : clock_(std::move(clock)) {}

 private:
  friend void record(PerfCounters& counters, std::size_t row, double ms);
  friend json::Value report(const PerfCounters& counters);
  struct Rows {
    std::deque<Sample> rows[3];
    engine::Instant start;
  };
  base::Clock clock_;  // the samples are stamped and aged on its steady time
  mutable base::Mutex m_;
  std::optional<Rows> rows_ QV_GUARDED_BY(m_);
};

// Adds a sample of `ms` milliseconds to row 0 ("read"), 1 ("translate") or 2 ("ready"); other rows are ignored.
void record(PerfCounters& counters, std::size_t row, double ms);

// Null before the first sample; else {"minutes": whole minutes since the first sample, "read", "translate", "ready":
// each row's summary}.
json::Value report(const PerfCounters& counters);

// The values of the samples at most 60 s old at `now` (a sample stamped later than now counts as new), in order.
std::vector<double> collect_rows(const std::deque<Sample>& row, engine::Instant now);

// Null when the row has no sample from the last 60 s; else {"avg", "max": rounded to whole numbers (halves away from
// zero) as floats, "max" never below 0; "n": the count}.
json::Value summarize_row(const std::deque<Sample>& row, engine::Instant now);

}  // namespace perf
