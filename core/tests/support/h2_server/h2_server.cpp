/*
 * Starts a Node script as a child process and follows what it does through the lines it prints.
 * The constructor connects two pipes, spawns the child and waits for its port, while a reader
 * thread turns each output line into a counter or a recorded request. Those counters share one
 * mutex and condition variable, on which the wait methods sleep. The destructor closes the child's
 * input, waits for the child to end and then joins the reader.
 */
#include "support/h2_server/h2_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace test_support {

// Any early return leaves the port at 0, so ok() tells whether the start worked. Otherwise this
// blocks until the port is reported, the output ends or 30 seconds pass.
H2Server::H2Server(const TestCa& ca, std::string reply_body, std::chrono::milliseconds handshake_delay,
                   std::string host, bool first_connection_only)
    : host_(std::move(host)) {
  if (!ca.ok) return;
  int in[2], out[2];
  // Close-on-exec keeps these ends out of other child processes. A stray copy of the write end
  // would keep the server's input open after the destructor closes it.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  // The script receives these by position, so the order must match what it reads.
  std::vector<std::string> args{"node",
                                QV_H2_SERVER_SCRIPT,
                                ca.server_pem.string(),
                                ca.server_key.string(),
                                host_,
                                std::to_string(handshake_delay.count()),
                                std::move(reply_body),
                                first_connection_only ? "first" : "every"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates at 0 and 1 do not carry the close-on-exec flag, so they survive into the child
  // while the original pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const int rc = ::posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // Stored before the result is checked, so the destructor closes both ends after a failed spawn
  // too. The parent's copies of the child's ends are already closed; keeping the output's write
  // end would stop the reader from ever seeing the end.
  to_child_ = in[1];
  from_child_ = out[0];
  if (rc != 0) {
    pid_ = -1;
    return;
  }
  reader_ = std::thread([this] { read_lines(); });
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, std::chrono::seconds(30), [this] { return port_known_; });
}

H2Server::~H2Server() {
  if (to_child_ >= 0) ::close(to_child_);
  if (pid_ > 0) {
    // Ends when its input closes; a server that does not is ended by its id.
    bool ended = false;
    // Up to 1000 polls 10 ms apart, about 10 seconds, before the child is killed.
    for (int i = 0; i < 1000 && !ended; ++i) {
      int status = 0;
      const pid_t got = ::waitpid(pid_, &status, WNOHANG);
      // An error other than EINTR means there is no child left to wait for.
      ended = got == pid_ || (got < 0 && errno != EINTR);
      if (!ended) ::usleep(10'000);
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Joined after the child has ended, since its exit closes the pipe and ends the read. The
  // descriptor is closed last, when the reader no longer uses it.
  if (reader_.joinable()) reader_.join();
  if (from_child_ >= 0) ::close(from_child_);
}

void H2Server::read_lines() {
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(from_child_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    // A read may end inside a line: "port 54" stays pending until "321\n" arrives, and then gives
    // port 54321. One read may also bring several lines.
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      const std::string line = pending.substr(0, nl);
      std::lock_guard lock(mu_);
      if (line.rfind("port ", 0) == 0) {
        port_ = std::atoi(line.c_str() + 5);
        port_known_ = true;
      } else if (line == "tcp") {
        ++accepted_;
      } else if (line == "conn") {
        ++connections_;
      } else if (line == "settings") {
        ++settled_;
      } else if (line.rfind("req ", 0) == 0) {
        requests_.push_back(line.substr(4));
      }
      cv_.notify_all();
    }
  }
  std::lock_guard lock(mu_);
  port_known_ = true;  // a server that ended before it listened leaves the port at 0
  cv_.notify_all();
}

std::string H2Server::origin() const { return "https://" + host_ + ":" + std::to_string(port_); }

std::size_t H2Server::accepted() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

bool H2Server::wait_accepted(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return accepted_ >= n; });
}

std::size_t H2Server::connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

std::vector<std::string> H2Server::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool H2Server::wait_connections(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return connections_ >= n; });
}

bool H2Server::wait_settled(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return settled_ >= n; });
}

bool H2Server::wait_requests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
}

}  // namespace test_support
