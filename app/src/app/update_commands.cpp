#include "app/update_commands.h"

#include <spawn.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "app_records/prefs.h"
#include "base/spawn.h"
#include "json/writer.h"

extern char** environ;

namespace app {

namespace {

using updater::UpdateInfo;

void update_status_reply(shell::Call& c, const std::optional<UpdateInfo>& u) {
  if (!u) return c.reply_null();
  c.reply_text(updater::update_info_json(*u));
}

shell::CommandTask check(shell::Call call, AppState state, std::shared_ptr<const UpdatePorts> ports) {
  auto step = shell::blocking(call.runtime(), [state, ports] {
    return state.updater->check_command_step(*ports->events, ports->data_folder, *state.update);
  });
  auto r = co_await step;
  if (!r) co_return call.reject(r.error().text());
  call.reply(*r);
}

// The end of both install commands: a restart into the new program, or the error chain. The success is answered
// once the new program has started and before this one is asked to end, so the page never sees the call end
// unanswered (which reads as a failed install) while the program goes down.
void after_install(shell::Call& call, const base::Result<std::filesystem::path>& r, const UpdatePorts& ports) {
  if (!r) return call.reject(r.error().text());
  if (auto s = ports.restart(*r, [&call] { call.reply_null(); }); !s) call.reject("restart: " + s.error().text());
}

shell::CommandTask install(shell::Call call, AppState state, std::shared_ptr<const UpdatePorts> ports) {
  const std::optional<UpdateInfo> found = state.update->get();
  auto step = shell::blocking(call.runtime(), [state, ports, found] {
    return state.updater->install_command_step(ports->data_folder, found);
  });
  auto r = co_await step;
  after_install(call, r, *ports);
}

shell::CommandTask install_update(shell::Call call, AppState state, std::shared_ptr<const UpdatePorts> ports) {
  const std::optional<UpdateInfo> found = state.update->get();
  if (!found) co_return call.reject("no update available");
  auto step = shell::blocking(call.runtime(), [state, found] { return state.updater->install_update_step(*found); });
  auto r = co_await step;
  after_install(call, r, *ports);
}

}  // namespace

json::Value update_status_json(const std::string& version, bool ready, bool automatic, bool service) {
  json::Value r = json::Value::object();
  r["auto"] = json::Value(automatic && service);
  r["ready"] = json::Value(ready);
  r["version"] = json::Value(version);
  if (!service) r["service"] = json::Value(false);
  return r;
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

base::Status restart_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                             const std::function<void()>& exit_program) {
  std::vector<std::string> owned;
  owned.push_back(program.string());
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = base::spawn_program(pid, owned[0].c_str(), argv.data());
  if (rc != 0) return base::Error(std::generic_category().message(rc));
  if (exit_program) exit_program();
  return {};
}

void bind_update_commands(Bindings& b, TaskBindings& t, const AppState& state, UpdatePorts ports) {
  auto p = std::make_shared<const UpdatePorts>(std::move(ports));
  b["update_status"] = [update = state.update](shell::Call& c, Args&) { update_status_reply(c, update->get()); };
  b["tesmir_update_status"] = [state, p](shell::Call& c, Args&) {
    const bool automatic = tesmir::load_prefs(p->data_folder).auto_update;
    const bool service = state.updater->has_service();
    if (auto stored = state.updater->find_downloaded(p->data_folder)) {
      return c.reply(update_status_json(stored->version, true, automatic, service));
    }
    const std::optional<UpdateInfo> found = state.update->get();
    c.reply(update_status_json(found ? found->version : std::string(), false, automatic, service));
  };
  b["tesmir_update_progress"] = [u = state.updater](shell::Call& c, Args&) {
    c.reply(updater::progress_reply(u->progress()));
  };
  b["tesmir_update_forget"] = [p](shell::Call& c, Args&) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(updater::update_folder(p->data_folder), ec)) {
      std::error_code ignored;
      if (!entry.is_directory(ignored)) std::filesystem::remove(entry.path(), ignored);
    }
    c.reply_null();
  };
  b["tesmir_set_auto"] = [state, p](shell::Call& c, Args& a) {
    const bool on = a.flag(0);
    tesmir::Prefs prefs = tesmir::load_prefs(p->data_folder);
    prefs.auto_update = on;
    (void)tesmir::write_prefs(p->data_folder, prefs);
    if (on) {
      if (const std::optional<UpdateInfo> found = state.update->get()) {
        state.updater->start_thread([u = state.updater.get(), events = p->events, info = *found, folder = p->data_folder] {
          u->download_in_background(*events, info, folder);
        });
      }
    }
    c.reply_null();
  };
  t["tesmir_update_check"] = [state, p](shell::Call c, Args) { return check(std::move(c), state, p); };
  t["tesmir_update_install"] = [state, p](shell::Call c, Args) { return install(std::move(c), state, p); };
  t["install_update"] = [state, p](shell::Call c, Args) { return install_update(std::move(c), state, p); };
}

}  // namespace app
