/*
 * Runs a private PulseAudio daemon for tests, along with small helpers that start, stop and look
 * up programs. The constructor writes the daemon's script, points this process's environment at
 * its socket, starts it through spawn() and polls until it answers, ends or runs out of time. The
 * process id is the shared state: -1 means there is nothing to ask or stop. The destructor ends
 * the daemon and then puts the environment back.
 */
#include "pulse_daemon/daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace test_support {

namespace fs = std::filesystem;

// The pieces join into one script with one command a line, so the space before each
// "sink_properties" matters. The default is set last, once the sink it names has been loaded.
const char* const kCardAndSpeakers =
    "load-module module-null-sink sink_name=card format=float32le rate=48000 channels=2 "
    "sink_properties=device.description=card\n"
    "load-module module-null-sink sink_name=speakers format=float32le rate=48000 channels=2 "
    "sink_properties=device.description=speakers\n"
    "load-module module-null-sink sink_name=deep format=s24le rate=48000 channels=2 "
    "sink_properties=device.description=deep\n"
    "set-default-sink speakers\n";

pid_t spawn(const std::vector<std::string>& argv, const std::string& out_file, const std::vector<std::string>& env,
            const std::string& err_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!out_file.empty())
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!err_file.empty())
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // The name keeps its "=", so an extra "HOME=/tmp/x" replaces "HOME=/root" but leaves
    // "HOMEPAGE=..." alone.
    const auto name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& extra : env) replaced = replaced || extra.starts_with(name);
    if (!replaced) entries.push_back(entry);
  }
  entries.insert(entries.end(), env.begin(), env.end());
  std::vector<char*> envp;
  // Pointers are taken only once `entries` is complete, because a growing vector moves its
  // strings.
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns its error instead of setting errno, and the pid is unspecified after a
  // failure, so it is set back to -1.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t pid) {
  // To kill(), 0 means the caller's whole process group and -1 every process it may signal, so a
  // failed spawn must not get that far.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

bool on_path(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

PulseDaemon::PulseDaemon(const fs::path& dir, const std::string& modules) : dir_(dir) {
  fs::create_directories(dir / "run");
  std::ofstream(dir / "script.pa") << "load-module module-native-protocol-unix socket=" << (dir / "native").string()
                                   << " auth-anonymous=1\n"
                                   << modules;
  // Both variables are set before the first ready(), whose pactl finds the daemon through
  // PULSE_SERVER. The old values are copied first, and nullopt records that a variable was unset,
  // which differs from empty.
  for (const auto& [name, value] :
       {std::pair<std::string, std::string>{"PULSE_SERVER", "unix:" + (dir / "native").string()},
        std::pair<std::string, std::string>{"SDL_AUDIODRIVER", "pulseaudio"}}) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  const std::string run = (dir / "run").string();
  pid_ = spawn({"pulseaudio", "-n", "-F", (dir / "script.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
                "--use-pid-file=no", "--disable-shm=true", "--log-target=stderr", "--log-level=error"},
               "", {"HOME=" + dir.string(), "XDG_RUNTIME_DIR=" + run, "PULSE_RUNTIME_PATH=" + run,
                    "PULSE_STATE_PATH=" + run},
               (dir / "daemon.log").string());
  // A loaded machine may take a while to start it; the client is asked only once the socket is there (each ask
  // forks this process), and not at all once the daemon has ended.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
    int status = 0;
    // WNOHANG only looks. A match also reaps the child, so pid_ becomes -1 to keep stop() from
    // signalling a number the system may have given to another process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = WIFEXITED(status) ? "ended with exit code " + std::to_string(WEXITSTATUS(status))
                                 : "ended by signal " + std::to_string(WTERMSIG(status));
      pid_ = -1;
      break;
    }
    if (fs::exists(dir / "native") && ready()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string PulseDaemon::failure() const {
  std::ifstream in(dir_ / "daemon.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return "PulseAudio daemon in " + dir_.string() + ": " + (ended_.empty() ? "not answering" : ended_) +
         (log.empty() ? "" : "; it wrote: " + log);
}

PulseDaemon::~PulseDaemon() {
  stop(pid_);
  // Runs after stop(), so the daemon is gone before the variables that point at it change.
  for (const auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

bool PulseDaemon::ready() const { return pid_ > 0 && std::system("pactl info >/dev/null 2>&1") == 0; }

}  // namespace test_support
