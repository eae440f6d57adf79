// Runs a program as a child process with changes to the environment and collects how it ended and what it wrote.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"

extern char** environ;

namespace test_support {

struct ChildRun {
  int exit_code = -1;  // -1 when it did not end normally
  int signal = 0;      // the signal that ended it, 0 when none
  std::string out;
  std::string err;
};

// Runs `program` with `args` (the program path excluded), standard input from /dev/null. `env` entries are added to
// the environment or replace variables of the same name; a value "<unset>" removes the variable.
inline ChildRun run_program(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {}) {
  ChildRun r;
  std::string tmpl = (std::filesystem::temp_directory_path() / "qv-child-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return r;
  const std::filesystem::path dir = tmpl;
  const std::string out_path = (dir / "out").string(), err_path = (dir / "err").string();

  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_s;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (env.count(entry.substr(0, entry.find('='))) == 0) env_s.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (value != "<unset>") env_s.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) {
    int status = 0;
    pid_t done = -1;
    do {
      done = ::waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (done == pid && WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return r;
}

// Starts this test program again, without waiting, running only the test cases of `filter`, with `env` ("NAME=value"
// entries) added to the environment and its standard output thrown away. The child's process id, or -1 when it
// could not be started.
inline pid_t spawn_test_child(const std::string& filter, const std::vector<std::string>& env) {
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=" + filter};
  std::vector<std::string> env_s;
  for (char** e = environ; *e != nullptr; ++e) env_s.push_back(*e);
  env_s.insert(env_s.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace test_support
