// A started program holds descriptors 0-2 and nothing else, even those this process opened without close-on-exec.
#include "base/spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The descriptors a process holds once it runs `program` (its executable's name) and holds only 0-2, or the last
// ones seen when it never came to that in time. The program may open a file for a moment as it starts (its locale):
// looked at until it holds no more than its own, which a descriptor it was given never stops holding.
std::set<int> descriptors_once_running(pid_t pid, const std::string& program) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  const std::set<int> standard{0, 1, 2};
  std::set<int> fds;
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
    std::error_code ec;
    if (fs::read_symlink(proc / "exe", ec).filename() == program) {
      fds.clear();
      for (const auto& e : fs::directory_iterator(proc / "fd", ec)) fds.insert(std::stoi(e.path().filename().string()));
      if (fds == standard) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  return fds;
}

TEST(Spawn, AStartedProgramHoldsOnlyItsStandardDescriptors) {
  // What libraries leave behind: a socket pair and a file, inheritable.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int file = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(file, 0);
  for (bool search : {false, true}) {
    SCOPED_TRACE(search);
    std::string prog = search ? "sleep" : "/bin/sleep";
    std::string arg = "30";
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(base::spawn_program(pid, prog.c_str(), argv, nullptr, search), 0);
    EXPECT_EQ(descriptors_once_running(pid, "sleep"), (std::set<int>{0, 1, 2}));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // With actions of the caller's own: what they set up at 0-2 stays, the rest still goes.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, p[0], 0);
  std::string prog = "/bin/sleep";
  std::string arg = "30";
  char* argv[] = {prog.data(), arg.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(base::spawn_program(pid, prog.c_str(), argv, &actions), 0);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(descriptors_once_running(pid, "sleep"), (std::set<int>{0, 1, 2}));
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/0", ec),
            fs::read_symlink("/proc/self/fd/" + std::to_string(p[0]), ec));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  for (int fd : {pair[0], pair[1], file, p[0], p[1]}) ::close(fd);
}

}  // namespace
