#include "desktop/open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <system_error>
#include <thread>

#include "base/spawn.h"

namespace desktop {

namespace fs = std::filesystem;

bool spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (base::spawn_program(pid, program.c_str(), argv.data(), nullptr, true) != 0) return false;
  // Not waited for; a small reaper collects it when it ends.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

base::Status shell_open(const std::string& address, const Launcher& launch) {
  const bool web = address.starts_with("http://") || address.starts_with("https://");
  if (!web || !launch("xdg-open", {address})) return base::Error("could not open " + address);
  return {};
}

base::Result<std::string> open_folder(const fs::path& dir, const Launcher& launch) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return base::Error(ec.message());
  if (!launch("xdg-open", {dir.string()})) return base::Error("could not start the file manager");
  return dir.string();
}

}  // namespace desktop
