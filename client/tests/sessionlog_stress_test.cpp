// Four threads log through one session log while it shuts down: every line in the file is whole and none is
// written after PrepareShutdown returned. Also built under ThreadSanitizer (sessionlog_tsan), whose view covers the
// log's standard-library lock and flag.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sessionlog/sessionlog.h"

namespace {

namespace fs = std::filesystem;

TEST(SessionLogStress, FourThreadsAcrossShutdown) {
  std::string tmpl = (fs::temp_directory_path() / "rovend-log-stress-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path root = tmpl;
  const QString name = QString::fromStdString((root / "threads.log").string());
  testing::internal::CaptureStderr();
  auto log = std::make_unique<SessionLog>(nullptr, ROVEND_LOG_ALL, name, true);
  std::atomic<bool> closed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; i++) {
        const bool was_closed = closed.load();
        rovend_log(log->GetRovendLog(), ROVEND_LOG_INFO, "thread %d line %d %s console ip: 192.0.2.%d", t, i,
                   was_closed ? "late" : "early", i % 200);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  log->PrepareShutdown();
  closed = true;
  for (auto& th : threads) th.join();
  log.reset();
  testing::internal::GetCapturedStderr();

  const QRegularExpression whole(
      R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:(\d{3})\1\] \[I\] thread [0-3] line \d+ early console ip: <redacted>$)");
  std::vector<std::string> l;
  {
    std::ifstream in(name.toStdString());
    for (std::string line; std::getline(in, line);) l.push_back(line);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  ASSERT_GE(l.size(), 2u);
  for (size_t i = 2; i < l.size(); i++) {
    EXPECT_TRUE(whole.match(QString::fromStdString(l[i])).hasMatch()) << l[i];
  }
}

}  // namespace
