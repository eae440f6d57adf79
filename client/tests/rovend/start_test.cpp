// The real program started many times at once on a machine without a display: no start may crash, and no start may
// change its environment once a second thread runs (SDL's audio thread reads it; a change under a reading thread
// crashed one start in fifty). The environment guard preloaded into each start aborts it on such a change.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Start {
  pid_t pid = -1;
  std::string err_path;
};

Start launch(const std::vector<std::string>& args, const std::filesystem::path& home, int index) {
  Start s;
  s.err_path = (home / ("err-" + std::to_string(index))).string();
  s.pid = fork();
  if (s.pid == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    const int err = open(s.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    const std::string config = (home / "config").string(), data = (home / "data").string();
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("LD_PRELOAD", QV_ENV_GUARD, 1);
    // SDL's own choice of audio driver (ALSA here starts a device-watch thread at once); no display
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::vector<char*> argv{const_cast<char*>(QV_ROVEND_PROGRAM)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QV_ROVEND_PROGRAM, argv.data());
    _exit(127);
  }
  return s;
}

std::string read_file(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

TEST(ProgramStart, ThreeHundredStartsUnderLoadNeverCrash) {
  char tmpl[] = "/tmp/rovend-start-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path root = tmpl;
  // The commands a headless machine runs: a registration with bad arguments (the start that crashed), the list and
  // the wake-up with bad arguments; each ends at once after the whole start.
  const std::vector<std::vector<std::string>> lines = {
      {"regist", "--host", "127.0.0.1", "--pin", "1"},
      {"list"},
      {"wakeup", "--host", "127.0.0.1"},
  };
  const std::vector<int> expected = {2, 0, 2};
  constexpr int kStarts = 300, kBatch = 15;
  int crashes = 0, guarded = 0, wrong = 0;
  std::string first_failure;
  for (int first = 0; first < kStarts; first += kBatch) {
    std::vector<std::pair<Start, int>> batch;
    for (int i = first; i < first + kBatch && i < kStarts; ++i) {
      const auto home = root / std::to_string(i % kBatch);
      std::filesystem::create_directories(home);
      const int line = i % static_cast<int>(lines.size());
      batch.emplace_back(launch(lines[line], home, i), line);
    }
    for (auto& [start, line] : batch) {
      int status = 0;
      ASSERT_EQ(waitpid(start.pid, &status, 0), start.pid);
      const std::string err = read_file(start.err_path);
      std::filesystem::remove(start.err_path);
      const bool signalled = WIFSIGNALED(status) && WTERMSIG(status) != SIGABRT;
      const bool guard = err.find("env_guard:") != std::string::npos;
      const bool sanitizer = err.find("DEADLYSIGNAL") != std::string::npos || err.find("SEGV") != std::string::npos;
      if (guard) ++guarded;
      if (signalled || sanitizer) ++crashes;
      if (!guard && !signalled && !sanitizer && (!WIFEXITED(status) || WEXITSTATUS(status) != expected[line])) ++wrong;
      if ((guard || signalled || sanitizer || !WIFEXITED(status) || WEXITSTATUS(status) != expected[line]) &&
          first_failure.empty())
        first_failure = err;
    }
  }
  std::filesystem::remove_all(root);
  std::printf("%d starts: %d crashed, %d changed the environment beside another thread, %d other endings\n", kStarts,
              crashes, guarded, wrong);
  EXPECT_EQ(crashes, 0) << first_failure;
  EXPECT_EQ(guarded, 0) << first_failure;
  EXPECT_EQ(wrong, 0) << first_failure;
}

}  // namespace
