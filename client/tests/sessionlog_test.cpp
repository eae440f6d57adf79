// The per-session log: redaction, the file's name and line format, pruning of old logs, the level mask and shutdown
// (closing the file while threads log: sessionlog_stress_test.cpp).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sessionlog/sessionlog.h"
#include "support/config_folder_test.h"

namespace {

namespace fs = std::filesystem;

// Each test logs into the data folder of its own settings stores (support/config_folder_test.h).
class SessionLogTest : public client_test::ConfigFolderTest {
 protected:
  // The folder GetLogBaseDir must return, built here from the fixture's data folder so that the
  // expected path does not come from the function under test.
  fs::path log_dir() const { return data() / "Rovend" / "Rovend" / "log"; }
  // Splits the file at newlines and drops them. A file that cannot be opened gives an empty
  // vector, so tests check the size before they index into it.
  static std::vector<std::string> lines(const QString& path) {
    std::ifstream in(path.toStdString());
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
};

TEST(SessionLogRedaction, Table) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"console ip: 192.0.2.10", "console ip: <redacted>"},
      {"connecting to 192.0.2.10", "connecting to <redacted-ipv4>"},
      {"at 10.0.0.255:9295 not 256.1.1.1", "at <redacted-ipv4>:9295 not 256.1.1.1"},
      {"peer 2001:db8:0:0:1:2:3:4 up", "peer <redacted-ipv6> up"},
      {"peer fe80::1c2b:3ff:fe4d:5e6f up", "peer <redacted-ipv6> up"},
      {"peer [2001:db8::1]:9295 up", "peer <redacted-ipv6>:9295 up"},
      {"peer 2001:db8::1 and ::1 up", "peer <redacted-ipv6> and <redacted-ipv6> up"},
      {"time 12:30:05 and std::string", "time 12:30:05 and std::string"},
      {"id 123e4567-e89b-42d3-a456-426614174000.", "id <redacted-uuid>."},
      {"key 0123456789abcdef end", "key <redacted-hex> end"},
      {"key 0123456789ABCDEF0 end", "key <redacted-hex> end"},
      {"key 0123456789abcde end", "key 0123456789abcde end"},
      {"Got error 0x80108b10 from console", "Got error 0x80108b10 from console"},
      {"Session ID: abc-123, next", "Session ID: <redacted>, next"},
      {"host address : myps5", "host address : <redacted>"},
      {"duid: 00000007000800", "duid: <redacted>"},
      {"session id = Q2hpYWtp; rest", "session id = <redacted>; rest"},
      {"session id QWxhZGRpbjpvcGVu rest", "session id <redacted> rest"},
      {"session id short rest", "session id short rest"},
      {"ACCOUNT_ID=1234567 user", "ACCOUNT_ID=<redacted> user"},
      {"account = xyz,", "account = <redacted>,"},
      {"duid=abcdef", "duid=<redacted>"},
      {"nothing to hide here", "nothing to hide here"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactLogText(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
  }
}

TEST_F(SessionLogTest, FileNameAndLineFormat) {
  // the doubled milliseconds of the file and line formats
  const QDateTime t(QDate(2025, 1, 2), QTime(3, 4, 5, 67));
  // Qt reads six z as two "zzz" fields, so 67 ms becomes "067" twice. The patterns below rely on
  // this when they ask for the same three digits again.
  EXPECT_EQ(t.toString("yyyy-MM-dd_HH-mm-ss-zzzzzz"), "2025-01-02_03-04-05-067067");
  EXPECT_EQ(t.toString("yyyy-MM-dd HH:mm:ss:zzzzzz"), "2025-01-02 03:04:05:067067");

  EXPECT_EQ(GetLogBaseDir().toStdString(), log_dir().string());
  const QString name = CreateLogFilename();
  EXPECT_EQ(fs::path(name.toStdString()).parent_path(), log_dir());
  // The \1 repeats the first three digits: 067067 matches, 067068 does not. The leading slash ties
  // the pattern to the start of the file name.
  EXPECT_TRUE(QRegularExpression(R"(/rovend_session_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-(\d{3})\1\.log$)").match(name).hasMatch())
      << name.toStdString();
  {
    // Redaction is off here, so the line with the address must come out unchanged.
    SessionLog log(nullptr, ROVEND_LOG_ALL, name, false);
    ROVEND_LOGE(log.GetRovendLog(), "first line\nsecond line");
    ROVEND_LOGD(log.GetRovendLog(), "server ip: 10.0.0.1 kept as is");
    // each line is flushed: a reader sees it while the session runs
    auto now = lines(name);
    // Two lines the log writes on opening, two from the message with a newline in it and one from
    // the debug message make five. The log is still open at this point.
    ASSERT_EQ(now.size(), 5u);
  }
  // Read again after the log is destroyed: closing it adds no line.
  auto l = lines(name);
  ASSERT_EQ(l.size(), 5u);
  // Group 1 is the milliseconds, group 2 the level letter and group 3 the message.
  const QRegularExpression prefix(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:(\d{3})\1\] \[([EWIVD?])\] (.*)$)");
  // An empty level marks a continuation line: the part of a message after a newline is written
  // without time and level.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"I", "Logging to file " + name.toStdString()},
      {"I", "Rovend Version 1.10.1"},
      {"E", "first line"},
      {"", "second line"},
      {"D", "server ip: 10.0.0.1 kept as is"},
  };
  // Indexing expected by i relies on the size check above, as both hold five entries.
  for (size_t i = 0; i < l.size(); i++) {
    auto m = prefix.match(QString::fromStdString(l[i]));
    if (expected[i].first.empty()) {
      EXPECT_EQ(l[i], expected[i].second);
      continue;
    }
    ASSERT_TRUE(m.hasMatch()) << l[i];
    EXPECT_EQ(m.captured(2).toStdString(), expected[i].first);
    EXPECT_EQ(m.captured(3).toStdString(), expected[i].second);
  }
}

TEST_F(SessionLogTest, PruningKeepsTheFiveNewestDatedLogs) {
  fs::create_directories(log_dir());
  std::vector<std::string> dated;
  for (int day = 1; day <= 7; day++) {
    // The day is appended to a fixed "0", so the loop has to stay within one digit.
    dated.push_back("rovend_session_2025-03-0" + std::to_string(day) + "_10-00-00-123123.log");
  }
  // Names that pruning must neither delete nor count among the five: one without a date, one with
  // digits in the right places but month 13 and hour 99, and one of another kind.
  const std::vector<std::string> others = {"rovend_session_old.log", "rovend_session_2025-13-45_99-99-99-000000.log",
                                           "notes.txt"};
  // The temporary stream closes at the end of the statement, so each file is complete before the
  // pruning looks at the folder.
  for (const auto& n : dated) std::ofstream(log_dir() / n) << "x";
  for (const auto& n : others) std::ofstream(log_dir() / n) << "x";
  // Asking for a new name is what prunes: of the seven dated logs, days 1 and 2 go and days 3 to 7
  // stay.
  const QString name = CreateLogFilename();
  EXPECT_FALSE(name.isEmpty());
  EXPECT_FALSE(fs::exists(log_dir() / dated[0]));
  EXPECT_FALSE(fs::exists(log_dir() / dated[1]));
  for (size_t i = 2; i < dated.size(); i++) EXPECT_TRUE(fs::exists(log_dir() / dated[i])) << dated[i];
  for (const auto& n : others) EXPECT_TRUE(fs::exists(log_dir() / n)) << n;
  EXPECT_FALSE(fs::exists(name.toStdString())) << "the file is created by the session log";
}

TEST_F(SessionLogTest, NoFolderOrNoFile) {
  // A plain file at this path keeps the log folder from being created below it.
  std::ofstream(data()) << "a file where the data folder should be";
  EXPECT_TRUE(GetLogBaseDir().isEmpty());
  EXPECT_TRUE(CreateLogFilename().isEmpty());

  // the lines go to standard error: standard output carries the program's results alone
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    // An empty name, which is what CreateLogFilename returns on failure, turns the file off
    // without an error.
    SessionLog none(nullptr, ROVEND_LOG_ALL, QString(), true);
    // The parent folder does not exist, so opening the file fails and the log has to carry on with
    // standard error alone.
    const QString bad = QString::fromStdString((root() / "missing" / "x.log").string());
    SessionLog unopened(nullptr, ROVEND_LOG_ALL, bad, true);
  }
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(out.find("[I] Logging to file disabled"), std::string::npos) << out;
  EXPECT_NE(out.find("for logging"), std::string::npos) << out;
  EXPECT_NE(out.find("[I] Failed to open file "), std::string::npos) << out;
}

TEST_F(SessionLogTest, MaskRedactionAndShutdown) {
  for (uint32_t mask : {uint32_t(ROVEND_LOG_ALL_BUT_VERBOSE), uint32_t(ROVEND_LOG_ALL)}) {
    for (bool redact : {true, false}) {
      SCOPED_TRACE(testing::Message() << "mask " << mask << " redact " << redact);
      // Mask and redaction are part of the name, so the four runs never read each other's lines.
      const QString name = QString::fromStdString((root() / ("m" + std::to_string(mask) + std::to_string(redact) + ".log")).string());
      testing::internal::CaptureStderr();
      SessionLog log(nullptr, mask, name, redact);
      ROVEND_LOGV(log.GetRovendLog(), "verbose line");
      ROVEND_LOGW(log.GetRovendLog(), "connecting to 192.0.2.10");
      log.PrepareShutdown();
      ROVEND_LOGI(log.GetRovendLog(), "after shutdown");
      // A second shutdown, and the destructor after it, must cope with a log that is already shut
      // down.
      log.PrepareShutdown();
      const std::string out = testing::internal::GetCapturedStderr();
      std::string text;
      for (auto& l : lines(name)) text += l + "\n";
      // Compares two truth values: the verbose line is in the file exactly when the mask lets it
      // through.
      EXPECT_EQ(text.find("verbose line") != std::string::npos, mask == ROVEND_LOG_ALL) << text;
      EXPECT_NE(text.find(redact ? "connecting to <redacted-ipv4>" : "connecting to 192.0.2.10"), std::string::npos);
      // After shutdown a line is missing from the file but still reaches standard error.
      EXPECT_EQ(text.find("after shutdown"), std::string::npos);
      EXPECT_NE(out.find("[I] after shutdown"), std::string::npos);
    }
  }
}

}  // namespace
