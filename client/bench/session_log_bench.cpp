// One session-log line (redaction, the standard-output echo into /dev/null, the formatted and flushed file line)
// beside a bare QFile write and flush of the same bytes. Each line is timed on its own; the counters give the p50
// and p95 in microseconds.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "sessionlog/sessionlog.h"

namespace {

const char kMessage[] = "StreamConnection: connecting to 192.0.2.10, session id = 7c3f9a0e1b2d4c5f; frames 1234";

struct TempDir {
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "rovend-log-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

void report(benchmark::State &state, std::vector<double> &us) {
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p95_us"] = us[us.size() * 95 / 100];
}

template <typename F>
void timed_lines(benchmark::State &state, F &&line) {
  std::vector<double> us;
  us.reserve(1 << 16);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    line();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  report(state, us);
}

void BM_SessionLogLine(benchmark::State &state) {
  TempDir dir;
  // the echo goes to /dev/null while the lines are timed; the report still reaches standard output
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY);
  if (saved < 0 || null_fd < 0) std::abort();
  dup2(null_fd, STDOUT_FILENO);
  {
    SessionLog log(nullptr, ROVEND_LOG_ALL, QString::fromStdString((dir.path / "session.log").string()), true);
    timed_lines(state, [&] { rovend_log(log.GetRovendLog(), ROVEND_LOG_INFO, "%s", kMessage); });
  }
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(null_fd);
}

void BM_BareWriteAndFlush(benchmark::State &state) {
  TempDir dir;
  QFile file(QString::fromStdString((dir.path / "bare.log").string()));
  if (!file.open(QIODevice::ReadWrite)) std::abort();
  const QByteArray bytes = QStringLiteral("[2025-01-02 03:04:05:067067] [I] %1\n")
                               .arg(RedactLogText(QString::fromUtf8(kMessage)))
                               .toLocal8Bit();
  timed_lines(state, [&] {
    file.write(bytes);
    file.flush();
  });
}

BENCHMARK(BM_SessionLogLine)->Iterations(20000);
BENCHMARK(BM_BareWriteAndFlush)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
