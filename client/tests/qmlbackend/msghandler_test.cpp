// The program's Qt message handler: session log or the previous handler, levels, eight threads at once, a message
// raised while one is being forwarded, and a fatal message during a session.
#include <gtest/gtest.h>

#include <QString>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qmlbackend/msghandler.h"

namespace {

std::mutex g_previous_mutex;
std::vector<std::string> g_previous;  // what reached the handler in force before ours

void previous_handler(QtMsgType, const QMessageLogContext&, const QString& message) {
  std::lock_guard lock(g_previous_mutex);
  g_previous.push_back(message.toStdString());
}

struct SessionLines {
  std::vector<std::pair<uint32_t, std::string>> lines;  // written under the handler's own lock only
  bool reenter = false;
  static void sink(uint32_t level, const char* msg, void* user) {
    auto* self = static_cast<SessionLines*>(user);
    self->lines.emplace_back(level, msg);
    if (self->reenter) qWarning("raised by the sink");
  }
};

class MessageHandlerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool once = [] {
      qInstallMessageHandler(previous_handler);
      InstallBackendMessageHandler();
      return true;
    }();
    (void)once;
  }
  void SetUp() override {
    std::lock_guard lock(g_previous_mutex);
    g_previous.clear();
    rovend_log_init(&log_, ROVEND_LOG_ALL, SessionLines::sink, &session_);
  }
  void TearDown() override { SetSessionMessageLog(nullptr); }
  rovend_log_t log_{};
  SessionLines session_;
};

TEST_F(MessageHandlerTest, SessionLogOrThePreviousHandler) {
  qWarning("before");
  SetSessionMessageLog(&log_);
  qDebug("d");
  qInfo("i");
  qWarning("w");
  qCritical("c");
  SetSessionMessageLog(nullptr);
  qWarning("after");
  EXPECT_EQ(session_.lines, (std::vector<std::pair<uint32_t, std::string>>{{16, "d"}, {4, "i"}, {2, "w"}, {1, "c"}}));
  EXPECT_EQ(g_previous, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(LogLevelOfMessage(QtFatalMsg), ROVEND_LOG_ERROR);
}

TEST_F(MessageHandlerTest, EightThreadsNeverMix) {
  SetSessionMessageLog(&log_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) qWarning("thread %d line %d %s", t, i, std::string(40, char('a' + t)).c_str());
    });
  for (auto& th : threads) th.join();
  SetSessionMessageLog(nullptr);
  ASSERT_EQ(session_.lines.size(), 4000u);
  std::vector<int> next(8, 0);
  for (const auto& [level, text] : session_.lines) {
    int t = -1, i = -1;
    char tail[64] = {};
    ASSERT_EQ(std::sscanf(text.c_str(), "thread %d line %d %63s", &t, &i, tail), 3) << text;
    EXPECT_EQ(i, next[t]++);
    EXPECT_EQ(std::string(tail), std::string(40, char('a' + t)));
    EXPECT_EQ(level, 2u);
  }
}

TEST_F(MessageHandlerTest, AMessageRaisedWhileForwardingNeitherDeadlocksNorReachesTheLog) {
  session_.reenter = true;
  SetSessionMessageLog(&log_);
  qWarning("outer");
  SetSessionMessageLog(nullptr);
  // no deadlock, and the nested message never reaches the session log (Qt itself hands a message raised inside a
  // handler on the same thread to its default output; the handler's own guard covers any other way back in)
  ASSERT_EQ(session_.lines.size(), 1u);
  EXPECT_EQ(session_.lines[0].second, "outer");
  qWarning("next");
  EXPECT_EQ(g_previous.back(), "next");
}

TEST_F(MessageHandlerTest, FatalDuringASessionIsLoggedAtErrorLevel) {
  const std::string file = ::testing::TempDir() + "fatal_" + std::to_string(getpid()) + ".log";
  const pid_t pid = fork();
  if (pid == 0) {
    static std::string path = file;
    rovend_log_t log;
    rovend_log_init(&log, ROVEND_LOG_ALL, [](uint32_t level, const char* msg, void*) {
      std::ofstream(path, std::ios::app) << level << " " << msg << "\n";
    }, nullptr);
    SetSessionMessageLog(&log);
    qFatal("the end %d", 7);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);  // Qt ends the process
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "1 the end 7\n");
  std::remove(file.c_str());
}

}  // namespace
