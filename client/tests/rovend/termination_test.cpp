// The termination signals in one process: the handler marks the window closing at once and the event loop runs the
// close; a second signal ends the process at once; a signal before the window is kept for it, and one before a
// program that opens no window has its default action.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "rovend/termination.h"

namespace {

int g_argc = 1;
char g_name[] = "termination_test";
char* g_argv[] = {g_name, nullptr};

// Runs the event loop until `done` or 10 s.
template <typename F>
bool pump_until(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Each case in a child of its own (the handlers and the pipe are the process's).
TEST(TerminationSignals, TheHandlerMarksClosingAtOnceAndTheLoopCloses) {
  EXPECT_EXIT(
      {
        QCoreApplication app(g_argc, g_argv);
        std::atomic<bool> closing{false};
        int closes = 0;
        TerminationSignals termination([&] { ++closes; }, &closing);
        raise(SIGTERM);
        if (!closing.load() || closes != 0) _exit(2);  // marked by the handler, before the loop ran
        if (!pump_until([&] { return closes == 1; })) _exit(3);
        raise(SIGINT);  // the user insists: ends at once
        _exit(4);
      },
      testing::ExitedWithCode(128 + SIGINT), "");
}

TEST(TerminationSignals, ASignalBeforeTheWindowIsKeptForIt) {
  EXPECT_EXIT(
      {
        TerminationSignals::CatchEarly();
        raise(SIGTERM);  // while the program still starts
        QCoreApplication app(g_argc, g_argv);
        int closes = 0;
        std::atomic<bool> closing{false};
        {
          TerminationSignals termination([&] { ++closes; }, &closing);
          if (!pump_until([&] { return closes == 1; })) _exit(3);
        }
        TerminationSignals::ReleaseEarly();  // a window took the signals: no-op
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(TerminationSignals, ACommandWithoutAWindowGetsTheDefaultAction) {
  // a signal recorded before the command knew it opens no window ends it as the signal would have
  EXPECT_EXIT(
      {
        TerminationSignals::CatchEarly();
        raise(SIGTERM);
        TerminationSignals::ReleaseEarly();
        _exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
  // and one that comes later has its default action too
  EXPECT_EXIT(
      {
        TerminationSignals::CatchEarly();
        TerminationSignals::ReleaseEarly();
        raise(SIGINT);
        _exit(0);
      },
      testing::KilledBySignal(SIGINT), "");
}

}  // namespace
