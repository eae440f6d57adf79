// The atomic file save.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "config/atomic.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

fs::path temp_dir(const char* name) { return test_support::temp_dir("qv-settings", name); }
using test_support::mode_of;
using test_support::read_file;

// write_atomic gives a result that is true on failure, so success is checked with ASSERT_FALSE.
// The sizes go from 3 bytes to 100000 and then to none, so content left over from a longer earlier
// version would show in the last read.
TEST(WriteAtomic, CreatesFoldersAndReplaces) {
  const fs::path dir = temp_dir("atomic");
  const fs::path target = dir / "a" / "b" / "config.json";
  ASSERT_FALSE(config::write_atomic(target, "one"));
  EXPECT_EQ(read_file(target), "one");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(mode_of(dir / "a"), 0700u);
  EXPECT_EQ(mode_of(dir / "a" / "b"), 0700u);
  ASSERT_FALSE(config::write_atomic(target, std::string(100000, 'x')));
  EXPECT_EQ(read_file(target).size(), 100000u);
  ASSERT_FALSE(config::write_atomic(target, ""));
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}), 1);  // no temporary file left
  fs::remove_all(dir);
}

TEST(WriteAtomic, FailureLeavesTargetAndNoTemporaryFile) {
  const fs::path dir = temp_dir("atomic-fail");
  // The target is a folder holding a file: the rename cannot replace it.
  const fs::path target = dir / "target";
  fs::create_directories(target);
  std::ofstream(target / "inside") << "x";
  // A failed save has to report the error and also clean up. The count of one below is the target
  // folder itself, so a leftover temporary file beside it would make it two.
  EXPECT_TRUE(config::write_atomic(target, "new"));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
  // A parent that is a file: the folder cannot be created.
  std::ofstream(dir / "file") << "x";
  EXPECT_TRUE(config::write_atomic(dir / "file" / "config.json", "new"));
  EXPECT_EQ(read_file(dir / "file"), "x");
  fs::remove_all(dir);
}

TEST(WriteAtomic, ConcurrentWritersLeaveOneCompleteVersion) {
  const fs::path dir = temp_dir("atomic-threads");
  const fs::path target = dir / "state.json";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Length and letter both follow from t, so t = 3 writes 4099 times 'd'. The first letter of
      // the result then names the writer and its exact length, and a mix of two versions cannot
      // match.
      const std::string body(4096 + t, static_cast<char>('a' + t));
      for (int i = 0; i < 25; ++i) EXPECT_FALSE(config::write_atomic(target, body));
    });
  }
  for (auto& th : threads) th.join();
  const std::string got = read_file(target);
  // Guards the access to got[0] below; 4096 is the shortest body written, by t = 0.
  ASSERT_GE(got.size(), 4096u);
  const int t = got[0] - 'a';
  EXPECT_EQ(got, std::string(4096 + t, static_cast<char>('a' + t)));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
  fs::remove_all(dir);
}

TEST(WriteAtomic, TemporaryFilesOfKilledSaversAreRemovedAndOthersStay) {
  const fs::path dir = temp_dir("atomic-killed");
  const fs::path target = dir / "config.json";
  ASSERT_FALSE(config::write_atomic(target, "{}"));
  // Savers killed at random points: some die between writing and renaming.
  for (int round = 0; round < 30; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string body(1 << 20, 'x');
      // The child never leaves this loop, so it cannot run on into the rest of the test; it ends
      // by SIGKILL.
      for (;;) (void)config::write_atomic(target, body);
    }
    // Waits 3 to 9 ms, for example 3 + 8 % 7 = 4 ms in round 8, so the kills land at different
    // stages of a save.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + round % 7));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // A temporary file of a process that still runs, one of this process and files of other shapes stay.
  const pid_t live = ::fork();
  if (live == 0) {
    ::pause();
    ::_exit(0);
  }
  // The first two names carry the id of a running process; the others lack the target's prefix, a
  // numeric id or the .tmp ending.
  const std::vector<std::string> kept = {"config.json." + std::to_string(live) + "-0.tmp",
                                         "config.json." + std::to_string(::getpid()) + "-99.tmp", "notes.tmp",
                                         "config.json.x-1.tmp", "other.txt"};
  for (const auto& name : kept) std::ofstream(dir / name) << "x";

  // Every killed saver was already collected with waitpid, so its process id is released. An
  // uncollected child would still hold its id as a zombie.
  config::remove_abandoned_temps(dir);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so both lists are sorted before they are compared.
  std::sort(left.begin(), left.end());
  std::vector<std::string> want = kept;
  want.push_back("config.json");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  fs::remove_all(dir);
}

}  // namespace
