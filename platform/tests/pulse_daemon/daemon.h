// A PulseAudio daemon of the caller's own: started with a script of modules, listening on "{dir}/native", its home
// and runtime folders in `dir`; while it lives, PULSE_SERVER points at it and SDL speaks PulseAudio (both restored
// when it ends). Also the small process helpers the tests play and record
// with (pacat, parec).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Starts a program found on the path, its standard output into `out_file` (and its standard error into `err_file`)
// when one is given, with `env` entries ("NAME=value") added to this process's environment; -1 when it can't start.
pid_t spawn(const std::vector<std::string>& argv, const std::string& out_file = "",
            const std::vector<std::string>& env = {}, const std::string& err_file = "");
// Ends it (SIGTERM) and waits for it.
void stop(pid_t pid);
// Whether a program of that name is on the path.
bool on_path(const char* tool);

class PulseDaemon {
 public:
  // `modules` are script lines after the native protocol's; waits up to 60 s for the daemon to answer, and no longer
  // once it has ended.
  PulseDaemon(const std::filesystem::path& dir, const std::string& modules);
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;
  bool ready() const;
  // Why it is not ready: how it ended and what it wrote to its standard error ("{dir}/daemon.log").
  std::string failure() const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::string ended_;
  // The variables set here with their earlier values.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Null outputs "card" and "speakers" (the default), 48 kHz stereo floats, and "deep", whose samples are 24-bit.
extern const char* const kCardAndSpeakers;

}  // namespace test_support
