/*
 * Builds the program's folder paths from an environment reader, and opens, copies and moves
 * folders. The path functions build on each other: appdata_dir feeds data_dir, which is also the
 * fallback when Pictures or Documents is unknown. Opening goes through a launcher given by the
 * caller, and failures come back as values. migrate_old_folders works on the folders collected by
 * migration_folders and uses copy_dir_recursive when a rename fails.
 */
#include "folders/folders.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <thread>

#include "base/spawn.h"
#include "folders/paths.h"

extern char** environ;

namespace app {

namespace fs = std::filesystem;

std::optional<fs::path> known_folder(KnownFolder which, const config::EnvReader& env) {
  return config::user_dir(which == KnownFolder::Pictures ? "XDG_PICTURES_DIR" : "XDG_DOCUMENTS_DIR", env);
}

fs::path appdata_dir(const config::EnvReader& env) {
  if (auto p = config::absolute_env(env, "APPDATA")) return *p;
  if (auto conf = config::config_home(env)) return *conf;
  return fs::path(".");
}

fs::path data_dir(const config::EnvReader& env) { return appdata_dir(env) / "com.tesmir.pc"; }

namespace {
// With Pictures at /home/u/Pictures, the leaf "snapshots" gives /home/u/Pictures/Tesmir/snapshots;
// with Pictures unknown it gives snapshots directly in the data folder, without the "Tesmir"
// level.
fs::path under_known(KnownFolder which, const char* leaf, const config::EnvReader& env) {
  if (auto k = known_folder(which, env)) return *k / "Tesmir" / leaf;
  return data_dir(env) / leaf;
}
}  // namespace

fs::path frames_folder(const config::EnvReader& env) { return under_known(KnownFolder::Pictures, "debug-frames", env); }
fs::path snapshots_dir(const config::EnvReader& env) { return under_known(KnownFolder::Pictures, "snapshots", env); }
fs::path previews_dir(const config::EnvReader& env) { return under_known(KnownFolder::Pictures, "previews", env); }
fs::path translation_db_dir(const config::EnvReader& env) {
  return under_known(KnownFolder::Documents, "translation-db", env);
}
fs::path local_model_dir(const config::EnvReader& env) { return data_dir(env) / "models" / "opus-mt-en-ar"; }

AppPaths app_paths(const config::EnvReader& env) {
  return {data_dir(env), translation_db_dir(env), data_dir(env) / "config.json"};
}

std::error_code copy_dir_recursive(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return ec;
  fs::directory_iterator it(source, ec);
  if (ec) return ec;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return ec;
    const fs::path to = target / it->path().filename();
    // A link to a folder does not count as a folder here, so links that form a circle cannot make
    // the recursion endless.
    const bool dir = it->is_directory(ec) && !it->is_symlink(ec);
    if (dir) {
      if (auto e = copy_dir_recursive(it->path(), to)) return e;
    } else {
      fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec);
      if (ec) return ec;
    }
  }
  // A failed increment turns the iterator into the end one, so the loop stops and its error is
  // returned here.
  return ec;
}

bool spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argv_s, which must stay unchanged until the spawn call
  // returns. The null pointer after them ends the list.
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

MigrationFolders migration_folders(const config::EnvReader& env) {
  return {appdata_dir(env), data_dir(env), known_folder(KnownFolder::Documents, env),
          known_folder(KnownFolder::Pictures, env)};
}

// Jobs run in table order, and an existing target is left alone. If both old data folders exist
// and the first is moved, the second finds its target present and stays where it is.
void migrate_old_folders(const MigrationFolders& f, const std::function<void(const std::string&)>& err,
                         const std::function<std::error_code(const fs::path&, const fs::path&)>& rename) {
  static const char* const kRows[][2] = {{"com.velbrook.app", "Velbrook"}, {"com.dunmarra.app", "Dunmarra"}};
  std::vector<std::pair<fs::path, fs::path>> jobs;
  for (const auto& row : kRows) {
    jobs.emplace_back(f.appdata / row[0], f.data);
    for (const auto& known : {f.documents, f.pictures})
      if (known) jobs.emplace_back(*known / row[1], *known / "Tesmir");
  }
  for (const auto& [from, to] : jobs) {
    std::error_code ec;
    // A target whose existence cannot be determined is skipped as well.
    if (!fs::is_directory(from, ec) || fs::exists(to, ec) || ec) continue;
    std::error_code moved;
    if (rename) {
      moved = rename(from, to);
    } else {
      fs::rename(from, to, moved);
    }
    if (!moved) continue;
    // A rename cannot cross file systems, for example; the copy then leaves the old folder in
    // place.
    if (auto e = copy_dir_recursive(from, to))
      err("could not copy " + from.string() + " to " + to.string() + ": " + e.message() + "\n");
  }
}

}  // namespace app
