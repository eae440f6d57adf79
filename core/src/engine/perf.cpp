/*
 * Collects timings in milliseconds per row and sums up the last 60 seconds of them as JSON.
 * Recording and reporting take the same lock. The rows are created by the first sample, which also
 * starts the minute count; until then the report is null.
 */
#include "engine/perf.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace perf {

namespace {

constexpr std::chrono::seconds kWindow{60};
constexpr std::size_t kMaxSamples = 5000;

}  // namespace

void record(PerfCounters& counters, std::size_t row, double ms) {
  if (row > kReady) return;
  const engine::Instant now = counters.clock_.now();
  base::MutexLock lock(counters.m_);
  if (!counters.rows_) counters.rows_.emplace().start = now;
  std::deque<Sample>& r = counters.rows_->rows[row];
  r.push_back({now, ms});
  while (!r.empty() && (now - r.front().at > kWindow || r.size() > kMaxSamples)) r.pop_front();
}

json::Value report(const PerfCounters& counters) {
  base::MutexLock lock(counters.m_);
  if (!counters.rows_) return nullptr;
  const engine::Instant now = counters.clock_.now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - counters.rows_->start).count();
  json::Value out = json::Value::object();
  // Clamped at 0 before the unsigned cast; whole minutes, so 119 s gives 1.
  out["minutes"] = json::Value::u64(static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0) / 60));
  out["read"] = summarize_row(counters.rows_->rows[kRead], now);
  out["translate"] = summarize_row(counters.rows_->rows[kTranslate], now);
  out["ready"] = summarize_row(counters.rows_->rows[kReady], now);
  return out;
}

std::vector<double> collect_rows(const std::deque<Sample>& row, engine::Instant now) {
  std::vector<double> out;
  for (const Sample& s : row) {
    // Age is checked again here because record trims a row only when that row gets a new sample;
    // an idle row keeps its old ones.
    if (s.at > now || now - s.at <= kWindow) out.push_back(s.ms);
  }
  return out;
}

json::Value summarize_row(const std::deque<Sample>& row, engine::Instant now) {
  const std::vector<double> values = collect_rows(row, now);
  // Null for a row with nothing recent, which also keeps the average from dividing by zero.
  if (values.empty()) return nullptr;
  double sum = 0;
  double max = 0;
  for (double v : values) {
    sum += v;
    max = std::max(max, v);
  }
  json::Value out = json::Value::object();
  out["avg"] = std::round(sum / static_cast<double>(values.size()));
  out["max"] = std::round(max);
  out["n"] = json::Value::u64(values.size());
  return out;
}

}  // namespace perf
