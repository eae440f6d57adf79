#include "app/xbox_commands.h"

#include <utility>

#include "main/folders.h"
#include "xbox_native/sign_in.h"

namespace app {

namespace {

template <class F>
Body with_state(std::shared_ptr<xbox_native::XboxState> st, F f) {
  return [st, f](shell::Call& c, Args& a) { f(*st, c, a); };
}

shell::CommandTask consoles(shell::Call call, std::shared_ptr<xbox_native::XboxState> st) {
  auto step = shell::blocking(call.runtime(), [st] { return xbox_native::list_consoles(*st); });
  auto list = co_await step;
  if (!list) co_return call.reject(list.error().message());
  call.reply_text(std::move(*list));
}

}  // namespace

void bind_xbox_commands(Bindings& b, TaskBindings& t, const AppState& state) {
  using xbox_native::XboxState;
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
  t["xbox_consoles"] = [st](shell::Call c, Args) { return consoles(std::move(c), st); };
  t["xbox_sign_in"] = [st](shell::Call c, Args) { return xbox_native::start_sign_in(std::move(c), st); };
}

std::shared_ptr<xbox_native::XboxState> init_xbox(const AppState& state,
                                                  const std::shared_ptr<capture::ShellPort>& shell,
                                                  const std::filesystem::path& data_folder,
                                                  std::shared_ptr<const xbox::Context> ctx) {
  xbox_native::XboxPorts ports;
  ports.emit = [shell](const json::Value& status) {
    if (shell) (void)shell->emit_to("main", "xbox", status);
  };
  ports.open = [](const std::string& address) { return app::shell_open(address); };
  state.xbox->init(data_folder, std::move(ports), std::move(ctx));
  return state.xbox;
}

}  // namespace app
