// Runs a program of the test without a shell: argument vector, stdin from bytes, stdout collected.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace p2 {

// Connects the child's stdin and stdout to temporary files rather than pipes, so large input or
// output cannot deadlock the two processes. The call blocks until the child ends, then reads its
// output back.
struct RunResult {
  // Stays -1 if setup or spawning fails, or if a signal ends the child.
  int status = -1;
  std::string out;
};

inline RunResult run(const std::vector<std::string> &argv, const std::string &input) {
  RunResult r;
  char in_path[] = "/tmp/p2_in_XXXXXX";
  char out_path[] = "/tmp/p2_out_XXXXXX";
  int in_fd = mkstemp(in_path);
  int out_fd = mkstemp(out_path);
  if (in_fd < 0 || out_fd < 0) return r;
  if (write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return r;
  // The child's stdin shares this file offset; without the rewind it would start at end of file.
  lseek(in_fd, 0, SEEK_SET);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
  posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  std::vector<char *> args;
  for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  // No PATH search: args[0] must be a path to the program.
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), ::environ) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  close(in_fd);
  // The child's writes moved this shared offset to the end.
  lseek(out_fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(out_fd, buf, sizeof(buf))) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(out_fd);
  unlink(in_path);
  unlink(out_path);
  return r;
}

}  // namespace p2
