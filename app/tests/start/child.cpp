/*
 * Runs a program through the test support library and repacks how it ended, and polls for a file
 * that another process writes.
 */
#include "child.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "support/child_process.h"

namespace start_test {

Child run_child(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env) {
  test_support::ChildRun r = test_support::run_program(program, args, env);
  return Child{r.exit_code, r.signal, std::move(r.out), std::move(r.err)};
}

bool wait_for_file(const std::string& path, int seconds) {
  // The steady clock ignores changes to the system time; zero seconds returns false without
  // looking at the path.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace start_test
