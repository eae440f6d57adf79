/*
 * Binds the PS5 commands to the one state held in state.ps5 and creates that state at set-up.
 * Quick commands run inline through with_ps5_state. The four tasks are coroutines that hand their
 * work to shell::blocking and reply after the co_await, so the event loop is not held up. Both
 * wrappers look the state up in the cell at each call, so binding may come before init_ps5; until
 * then the commands answer kPs5NotReady.
 */
#include "app/ps5_commands.h"

#include <memory>
#include <utility>

#include "app_records/lists.h"
#include "config/access.h"
#include "config/folders.h"
#include "config/load.h"
#include "json/codec.h"
#include "folders/folders.h"
#include "folders/paths.h"
#include "ps5/ps5_native/link.h"
#include "ps5/ps5_native/psn.h"

namespace app {

namespace {

// Turns a status into the one reply a call gets: the error's text or null.
void reply_status(shell::Call& c, const base::Status& s) {
  if (!s) return c.reject(s.error().text());
  c.reply_null();
}

shell::CommandTask find(shell::Call call, std::shared_ptr<ps5::Ps5State> st) {
  // The step holds its own shared pointer to the state, because the work runs outside this
  // coroutine and must not depend on a reference of the caller.
  auto step = shell::blocking(call.runtime(), [st] { return ps5::find_consoles(*st); });
  auto found = co_await step;
  if (!found) co_return call.reject(found.error().text());
  call.reply_text(ps5_found_to_string(*found));
}

// host and pin are taken by value: the Args they come from belong to the binding's lambda and are
// gone once it has returned the task. From the coroutine's frame they are moved into the step, so
// neither may be used after that line.
shell::CommandTask link(shell::Call call, std::shared_ptr<ps5::Ps5State> st, std::string host, std::string pin) {
  auto step = shell::blocking(call.runtime(), [st, host = std::move(host), pin = std::move(pin)] {
    return ps5_link_step(*st, host, pin);
  });
  auto name = co_await step;
  if (!name) co_return call.reject(name.error().text());
  call.reply(json::Value(*name));
}

shell::CommandTask sign_in_address(shell::Call call, std::shared_ptr<ps5::Ps5State> st, std::string address) {
  auto step = shell::blocking(call.runtime(), [st, address = std::move(address)] {
    return ps5_sign_in_address_step(*st, address);
  });
  auto done = co_await step;
  if (!done) co_return call.reject(done.error().text());
  call.reply_null();
}

// Unlike the other steps, this one passes on the shared pointers themselves and not a reference to
// the state, so the sign-in can hold the state and the shell. sh may be null; the command then
// fails with an error reply.
shell::CommandTask sign_in_window(shell::Call call, std::shared_ptr<ps5::Ps5State> st,
                                  std::shared_ptr<shell::Shell> sh, std::filesystem::path data_folder) {
  auto step = shell::blocking(call.runtime(), [st, sh, data_folder = std::move(data_folder)] {
    return ps5::open_psn_sign_in(st, sh, data_folder);
  });
  auto done = co_await step;
  if (!done) co_return call.reject(done.error().text());
  call.reply_null();
}

}  // namespace

// Needs no shell::Call, and blocks the calling thread; the coroutine sign_in_address runs it as
// its step and makes the reply.
base::Status ps5_sign_in_address_step(ps5::Ps5State& state, const std::string& address) {
  return ps5::finish_psn_sign_in(state, address);
}

base::Result<std::string> ps5_link_step(ps5::Ps5State& state, const std::string& host, const std::string& pin) {
  return ps5::link_console(state, host, pin);
}

void bind_ps5_commands(Bindings& b, TaskBindings& t, const AppState& state, Ps5Launcher launch,
                       std::shared_ptr<shell::Shell> shell, std::filesystem::path data_folder) {
  if (!launch) launch = spawn_detached;
  // When the data folder cannot be found, a relative path is used, which is resolved against the
  // current directory.
  if (data_folder.empty()) data_folder = config::data_dir().value_or(std::filesystem::path("com.tesmir.pc"));
  auto cell = state.ps5;
  b["ps5_status"] = with_ps5_state(cell, [](ps5::Ps5State& s, shell::Call& c, Args&) {
    c.reply_text(json::to_text(s.status()));
  });
  b["ps5_set_sound"] = with_ps5_state(cell, [](ps5::Ps5State& s, shell::Call& c, Args& a) {
    // Indexes follow the row's argument order: 0 must be decoded as a bool and 1 as a u32. An
    // accessor that doesn't fit the row's type throws std::bad_variant_access.
    s.set_sound(a.flag(0), a.u32(1));
    c.reply_null();
  });
  b["ps5_set_account"] = with_ps5_state(cell, [](ps5::Ps5State& s, shell::Call& c, Args& a) {
    reply_status(c, s.set_account_id(a.text(0)));
  });
  b["ps5_sign_out"] = with_ps5_state(cell, [](ps5::Ps5State& s, shell::Call& c, Args&) {
    s.sign_out();
    c.reply_null();
  });
  b["ps5_forget"] = with_ps5_state(cell, [](ps5::Ps5State& s, shell::Call& c, Args&) {
    s.forget_console();
    c.reply_null();
  });
  b["ps5_login_pin"] = with_ps5_state(cell, [](ps5::Ps5State& s, shell::Call& c, Args& a) {
    s.set_login_pin(a.text(0));
    c.reply_null();
  });
  b["ps5_wake"] = with_ps5_state(cell, [](ps5::Ps5State& s, shell::Call& c, Args&) {
    reply_status(c, ps5::wake_console(s));
  });
  b["ps5_login_url"] = with_ps5_state(cell, [](ps5::Ps5State& s, shell::Call& c, Args&) {
    c.reply(json::Value(ps5::psn_login_url(s.ports().psn)));
  });
  b["ps5_browser_sign_in"] = with_ps5_state(cell, [launch](ps5::Ps5State& s, shell::Call& c, Args&) {
    const std::string address = ps5::psn_login_url(s.ports().psn);
    if (auto opened = shell_open(address, launch); !opened) return c.reject(opened.error().text());
    // The address is replied as well as opened, so the page has it at hand. If the launch failed,
    // the call was already rejected above, and the return there keeps it to one reply.
    c.reply(json::Value(address));
  });
  t["ps5_sign_in_address"] = task_with_ps5_state(cell, [](shell::Call c, std::shared_ptr<ps5::Ps5State> st, Args a) {
    return sign_in_address(std::move(c), std::move(st), a.text(0));
  });
  t["ps5_sign_in"] = task_with_ps5_state(cell, [shell, data_folder](shell::Call c, std::shared_ptr<ps5::Ps5State> st, Args) {
    return sign_in_window(std::move(c), std::move(st), shell, data_folder);
  });
  t["ps5_find"] = task_with_ps5_state(cell, [](shell::Call c, std::shared_ptr<ps5::Ps5State> st, Args) {
    return find(std::move(c), std::move(st));
  });
  // Argument 0 is the host and 1 the PIN. Both are strings, so swapping them would compile and
  // decode without an error.
  t["ps5_link"] = task_with_ps5_state(cell, [](shell::Call c, std::shared_ptr<ps5::Ps5State> st, Args a) {
    return link(std::move(c), std::move(st), a.text(0), a.text(1));
  });
}

std::shared_ptr<ps5::Ps5State> init_ps5(const AppState& state, const std::shared_ptr<capture::ShellPort>& shell,
                                        const std::filesystem::path& data_folder, std::uint32_t xbox_resolution) {
  ps5::Ps5Ports ports;
  ports.emit = [shell](const json::Value& status) {
    // Without a shell the status is dropped, and a failed emit is ignored: the page can still ask
    // with ps5_status.
    if (shell) (void)shell->emit_to("main", "ps5", status);
  };
  auto st = state.ps5->init(std::make_shared<ps5::Ps5State>(data_folder, std::move(ports)));
  // Read before the update, so the callback works on a plain number and does not call into the PS5
  // state while it changes the settings.
  const std::uint32_t resolution = st->settings().resolution;
  state.config->update([&](config::Config& c) {
    // Saves only when the fill reports a change, so a start with both resolutions already set
    // writes no file. The save's result is discarded, and set-up goes on either way.
    if (config::fill_stream_resolutions(c, resolution, xbox_resolution)) (void)config::save(c, config_path());
  });
  return st;
}

}  // namespace app
