/*
 * Connects the page's account commands to the account module. Commands that may wait on the
 * network or a window run as coroutines: the work goes to shell::blocking, the coroutine resumes
 * with its result, and either rejects the call with the error's text or replies. Reading the
 * account and signing out answer inside the handler itself. The handlers hold their own copies of
 * the shared context, so it stays alive as long as they do.
 */
#include "app/account_commands.h"

#include <utility>

#include "account/requests.h"
#include "app_records/data_folder.h"
#include "folders/folders.h"
#include "folders/paths.h"
#include "text/text.h"

namespace app {

namespace {

// The parameters are taken by value because the coroutine outlives the handler's call: it is
// suspended while the blocking step runs.
shell::CommandTask tesmir_login(shell::Call call, std::optional<bool> site, std::shared_ptr<tesmir::AccountContext> ctx,
                                tesmir::Home home, tesmir::Opener open) {
  // The command reads an absent or null "site" as false: the sign-in window.
  auto step = shell::blocking(call.runtime(), [ctx, home, open, in_browser = site.value_or(false)] {
    // start_login would take an absent value as the browser, so it is always given a definite one.
    return tesmir::start_login(*ctx, home, open, in_browser);
  });
  auto r = co_await step;
  if (!r) co_return call.reject(r.error().text());
  // Null says only that the attempt has begun; a completed sign-in is told later by the
  // "tesmir-login" event.
  call.reply_null();
}

shell::CommandTask tesmir_native(shell::Call call, std::string step_name, json::Value fields,
                                 std::shared_ptr<tesmir::AccountContext> ctx, tesmir::Home home) {
  auto step =
      shell::blocking(call.runtime(), [ctx, home, step_name = std::move(step_name), fields = std::move(fields)] {
        return tesmir::native_reply(*ctx, home, step_name, fields);
      });
  auto r = co_await step;
  if (!r) co_return call.reject(r.error().text());
  call.reply(*r);
}

shell::CommandTask tesmir_min(shell::Call call, std::shared_ptr<tesmir::AccountContext> ctx,
                              std::filesystem::path data_dir) {
  auto step = shell::blocking(call.runtime(), [ctx, data_dir] { return tesmir::load_min_notice(*ctx, data_dir); });
  auto r = co_await step;
  if (!r) co_return call.reject(r.error().text());
  call.reply(min_notice_reply(*r, kVersion));
}

shell::CommandTask tesmir_open_site(shell::Call call, std::shared_ptr<tesmir::AccountContext> ctx,
                                    tesmir::Opener open) {
  auto step = shell::blocking(call.runtime(), [ctx, open]() -> base::Result<bool> {
    const tesmir::Site& site = ctx->options().site;
    // Checked before the opener, so a build without the site rejects with kNoAccountService and no
    // browser is started.
    if (auto st = tesmir::site_usable(site); !st) return st.error();
    if (auto st = open(site.origin); !st) return st.error();
    // The value only marks success; the page gets null.
    return true;
  });
  auto r = co_await step;
  if (!r) co_return call.reject(r.error().text());
  call.reply_null();
}

}  // namespace

json::Value min_notice_reply(const tesmir::MinNotice& notice, std::string_view version) {
  json::Value reply = json::Value::object();
  reply.set("min", json::Value(notice.pc));
  reply.set("msg", json::Value(notice.msg));
  reply.set("version", json::Value(std::string(text::trim(version))));
  return reply;
}

AccountCommandPorts program_account_ports() {
  return {[](const std::string& address) { return shell_open(address); }, config_path(), data_folder()};
}

tesmir::Home account_home(const AppState& state, std::shared_ptr<shell::Shell> shell,
                          const AccountCommandPorts& ports) {
  return {std::move(shell), state.config, ports.config_path, ports.data_dir};
}

void bind_account_commands(Bindings& b, TaskBindings& t, const AppState& state, std::shared_ptr<shell::Shell> shell,
                           AccountCommandPorts ports) {
  const tesmir::Home home = account_home(state, std::move(shell), ports);
  const auto ctx = state.account;
  t["tesmir_login"] = [ctx, home, open = ports.open](shell::Call c, Args a) {
    return tesmir_login(std::move(c), a.opt_flag(0), ctx, home, open);
  };
  t["tesmir_native"] = [ctx, home](shell::Call c, Args a) {
    return tesmir_native(std::move(c), a.text(0), a.json(1), ctx, home);
  };
  t["tesmir_min"] = [ctx, dir = ports.data_dir](shell::Call c, Args) { return tesmir_min(std::move(c), ctx, dir); };
  t["tesmir_open_site"] = [ctx, open = ports.open](shell::Call c, Args) {
    return tesmir_open_site(std::move(c), ctx, open);
  };
  b["tesmir_account"] = [ctx, home](shell::Call& c, Args&) { c.reply(tesmir::account_view(*ctx, home)); };
  b["tesmir_logout"] = [ctx, home](shell::Call& c, Args&) {
    // No result of the sign-out is read here; the page gets null as soon as the call returns.
    tesmir::sign_out(*ctx, home);
    c.reply_null();
  };
}

}  // namespace app
