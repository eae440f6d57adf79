#include "tesmir_ps5/client_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>

#include "base/spawn.h"
#include "base/thread_annotations.h"

extern char** environ;

namespace tesmir_ps5 {

struct ClientProcess::State {
  pid_t pid = -1;  // not guarded: set by start before the reaper thread exists, read-only after
  mutable base::Mutex m;
  mutable base::CondVar cv;
  bool ended QV_GUARDED_BY(m) = false;
};

namespace {

// The started processes not yet reaped. A process leaves the set under the lock before it is reaped, so an id in the
// set always names our own child.
base::Mutex g_lock;
std::set<pid_t> g_own QV_GUARDED_BY(g_lock);

void reap(std::shared_ptr<ClientProcess::State> s) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(s->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    base::MutexLock g(g_lock);
    g_own.erase(s->pid);
    int status = 0;
    while (::waitpid(s->pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  base::MutexLock g(s->m);
  s->ended = true;
  s->cv.notify_all();
}

}  // namespace

base::Result<ClientProcess> ClientProcess::start(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                                 const std::vector<std::string>& input) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return base::Error(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  std::vector<std::string> owned;
  owned.push_back(exe.string());
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto state = std::make_shared<State>();
  int rc = 0;
  {
    // The set takes the id before a reaper could run.
    base::MutexLock g(g_lock);
    rc = base::spawn_program(state->pid, owned[0].c_str(), argv.data(), &actions);
    if (rc == 0) g_own.insert(state->pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  if (rc != 0) {
    ::close(pipe_fds[1]);
    return base::Error(std::strerror(rc));
  }
  // The keys travel only here; a child that stops reading cannot block us for long: the lines are small.
  std::string text;
  for (const std::string& line : input) text += line + "\n";
  const int out = pipe_fds[1];
  std::size_t done = 0;
  // A child that closed its end gives EPIPE here, not a signal to the whole program.
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  bool broken = false;
  while (done < text.size()) {
    const ssize_t n = ::write(out, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken = n < 0 && errno == EPIPE;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (broken) {
    const timespec zero{};
    (void)::sigtimedwait(&pipe_set, nullptr, &zero);
  }
  ::pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  ::close(out);
  std::thread(reap, state).detach();
  ClientProcess p;
  p.state_ = std::move(state);
  return p;
}

pid_t ClientProcess::pid() const { return state_->pid; }

bool ClientProcess::ended() const {
  base::MutexLock g(state_->m);
  return state_->ended;
}

bool ClientProcess::wait(std::chrono::milliseconds limit) const {
  base::MutexLock g(state_->m);
  return state_->cv.wait_for(g, limit, [&]() QV_REQUIRES(state_->m) { return state_->ended; });
}

bool end_own_client(pid_t pid) {
  base::MutexLock g(g_lock);
  if (pid <= 0 || !g_own.count(pid)) return false;
  return ::kill(pid, SIGKILL) == 0;
}

}  // namespace tesmir_ps5
