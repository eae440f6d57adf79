// A private X server for the window benchmarks: Xvfb on a display number it picks itself, DISPLAY pointed at it, and
// the event loop pumped until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace bench_display {

inline pid_t g_xvfb = -1;

// Starts Xvfb (1280x720 unless given, 24 bits) and sets DISPLAY; false when it could not be started.
inline bool start_xvfb(const char* screen = "1280x720x24") {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const std::string fd = std::to_string(fds[1]);
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&g_xvfb, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) return false;
  close(fds[1]);
  char buf[16] = {};
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  if (n <= 0) return false;
  const std::string display = ":" + std::string(buf, static_cast<size_t>(n - (buf[n - 1] == '\n' ? 1 : 0)));
  setenv("DISPLAY", display.c_str(), 1);
  return true;
}

inline void stop_xvfb() {
  if (g_xvfb > 0) {
    kill(g_xvfb, SIGTERM);
    waitpid(g_xvfb, nullptr, 0);
  }
}

// Runs the event loop until the condition holds (true) or 20 s have passed (false).
inline bool pump_until(const std::function<bool()>& pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (pred()) return true;
  }
  return false;
}

}  // namespace bench_display
