// Client processes this program started: started from an argument vector with lines written down their standard
// input (the pipe closed afterwards), reaped by a thread of their own, and ended only when they are ours.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace tesmir_ps5 {

class ClientProcess {
 public:
  // Starts `exe` with `args` (after the program's own name); `input` lines go down its standard input, one each.
  // Standard output and error are inherited, the environment too. The error is the system's text.
  static base::Result<ClientProcess> start(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                           const std::vector<std::string>& input);
  pid_t pid() const;
  // Whether the process has ended (never blocks).
  bool ended() const;
  // Waits until it ended; false when `limit` passed first.
  bool wait(std::chrono::milliseconds limit) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Ends the process with SIGKILL when it is a client process this program started and has not yet reaped; false for
// any other process.
bool end_own_client(pid_t pid);

}  // namespace tesmir_ps5
