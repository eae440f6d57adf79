/*
 * Connects the page's Xbox commands to one shared Xbox state. Short commands run through
 * with_state and answer at once, while the console list, the sign-in and the web player are
 * coroutine tasks that take over the call and answer when their work is done. init_xbox gives the
 * state its event and link ports, its data folder and its service context; services_of reads that
 * context and falls back to the build's values before it is set.
 */
#include "app/xbox_commands.h"

#include <algorithm>
#include <utility>

#include "capture/log_ring.h"
#include "config/folders.h"
#include "http/client.h"
#include "config/types.h"
#include "folders/folders.h"
#include "xbox/player/xbox_player.h"
#include "xbox/xbox_native/sign_in.h"

namespace app {

namespace {

template <class F>
Body with_state(std::shared_ptr<xbox_native::XboxState> st, F f) {
  // The handler owns a copy of the shared pointer, so the state lives at least as long as the
  // binding, and `f` can take a plain reference.
  return [st, f](shell::Call& c, Args& a) { f(*st, c, a); };
}

// The parameters are taken by value because the coroutine's frame must own them across the
// co_await; references could dangle by the time it resumes.
shell::CommandTask consoles(shell::Call call, std::shared_ptr<xbox_native::XboxState> st) {
  auto step = shell::blocking(call.runtime(), [st] { return xbox_native::list_consoles(*st); });
  auto list = co_await step;
  if (!list) co_return call.reject(list.error().message());
  call.reply_text(std::move(*list));
}

// The service values the Xbox state was made with (the build's before it was).
xbox::ServiceSettings services_of(const xbox_native::XboxState& st) {
  return st.context() ? st.context()->services : xbox::build_services();
}

shell::CommandTask open_player(shell::Call call, std::shared_ptr<xbox_native::XboxState> st,
                               std::shared_ptr<shell::Shell> sh, std::filesystem::path data_folder) {
  // A build without the player's start page has no web player: said so, nothing opened (libcurl's "Bad scheme"
  // stood here). Any other failure: the page's phrase, the raw text in the status log.
  const std::string start_page = services_of(*st).player_start_page;
  // The check looks at the host alone: "start.invalid" is refused, while "invalid.example" passes.
  // The top-level name "invalid" is reserved and never resolves, so such an address can only be a
  // placeholder.
  const std::string host = http::url_host(start_page);
  if (host.empty() || host == "invalid" || host.ends_with(".invalid")) co_return call.reject(kNoXboxWebPlayer);
  if (!sh) co_return call.reject("no window shell");
  // The lambda holds its own pointers to the shell and the state, so both outlive the wait. The
  // folder is moved in because nothing after this needs it.
  auto step = shell::blocking(call.runtime(), [st, sh, data_folder = std::move(data_folder)] {
    return video_source::open_xbox_player(*sh, data_folder, services_of(*st));
  });
  auto done = co_await step;
  if (!done) {
    capture::push_log_line("Xbox player: " + done.error().text());
    co_return call.reject(kXboxPlayerNotOpened);
  }
  call.reply_null();
}

}  // namespace

void open_xbox_at_start(shell::Shell& sh, const AppState& state, const std::vector<std::string>& args,
                        const std::filesystem::path& data_folder, std::FILE* err) {
  // The title is compared inside the callback, so only the answer leaves it and the settings need
  // not be copied.
  const bool own_title = state.config->with(
      [](const config::Config& c) { return c.window_title == video_source::kXboxPlayerTitle; });
  // Whole arguments are compared, so "--xbox=1" does not count.
  const bool asked = std::find(args.begin(), args.end(), "--xbox") != args.end();
  if (!own_title && !asked) return;
  if (auto r = video_source::open_xbox_player(sh, data_folder, services_of(*state.xbox)); !r) {
    std::fprintf(err, "[xbox] %s\n", r.error().text().c_str());
    // Flushed at once, so the line is not held back in a buffer when `err` is redirected to a
    // file.
    std::fflush(err);
  }
}

void bind_xbox_commands(Bindings& b, TaskBindings& t, const AppState& state, std::shared_ptr<shell::Shell> shell,
                        std::filesystem::path data_folder) {
  using xbox_native::XboxState;
  // Must be settled before the open_xbox task below captures the folder. Without a data directory
  // it becomes a path relative to the working folder.
  if (data_folder.empty()) data_folder = config::data_dir().value_or(std::filesystem::path("com.tesmir.pc"));
  auto st = state.xbox;
  b["xbox_status"] = with_state(st, [](XboxState& s, shell::Call& c, Args&) { c.reply(s.status()); });
  b["xbox_choose"] = with_state(st, [](XboxState& s, shell::Call& c, Args& a) {
    s.choose_console(a.console(0));
    c.reply_null();
  });
  b["xbox_forget_console"] = with_state(st, [](XboxState& s, shell::Call& c, Args&) {
    s.forget_console();
    c.reply_null();
  });
  b["xbox_set_sound"] = with_state(st, [](XboxState& s, shell::Call& c, Args& a) {
    s.set_sound(a.flag(0), a.u32(1));
    c.reply_null();
  });
  b["xbox_set_controllers"] = with_state(st, [](XboxState& s, shell::Call& c, Args& a) {
    s.set_controllers(a.flag(0));
    c.reply_null();
  });
  b["xbox_sign_out"] = with_state(st, [](XboxState& s, shell::Call& c, Args&) {
    s.sign_out();
    c.reply_null();
  });
  b["xbox_cancel_sign_in"] = with_state(st, [](XboxState& s, shell::Call& c, Args&) {
    s.cancel_sign_in();
    c.reply_null();
  });
  b["xbox_open_link"] = with_state(st, [](XboxState& s, shell::Call& c, Args&) {
    if (auto r = xbox_native::open_link_page(s); !r) return c.reject(r.error().text());
    c.reply_null();
  });
  // The call is moved into the coroutine, which then has the duty to answer it. The state pointer
  // is copied, since the command can run many times.
  t["xbox_consoles"] = [st](shell::Call c, Args) { return consoles(std::move(c), st); };
  t["xbox_sign_in"] = [st](shell::Call c, Args) { return xbox_native::start_sign_in(std::move(c), st); };
  t["open_xbox"] = [st, shell, data_folder](shell::Call c, Args) {
    return open_player(std::move(c), st, shell, data_folder);
  };
}

std::shared_ptr<xbox_native::XboxState> init_xbox(const AppState& state,
                                                  const std::shared_ptr<capture::ShellPort>& shell,
                                                  const std::filesystem::path& data_folder,
                                                  std::shared_ptr<const xbox::Context> ctx) {
  xbox_native::XboxPorts ports;
  // Without a shell the status events are dropped. A failed emit is ignored too, so it can't
  // disturb the state that reports it.
  ports.emit = [shell](const json::Value& status) {
    if (shell) (void)shell->emit_to("main", "xbox", status);
  };
  ports.open = [](const std::string& address) { return app::shell_open(address); };
  state.xbox->init(data_folder, std::move(ports), std::move(ctx));
  // The same state is returned even when an earlier init made this one change nothing.
  return state.xbox;
}

}  // namespace app
