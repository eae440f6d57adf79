#include "app/tv_commands.h"

#include <memory>
#include <utility>

#include "json/codec.h"
#include "lan_page/addresses.h"
#include "text/text.h"

namespace app {

std::string tv_pair_address(std::string_view typed) {
  std::string address(text::trim(typed));
  if (address.size() <= 15 && lan_page::parse_ipv4(address)) address += ":" + std::to_string(tv::kTvPort);
  return address;
}

std::string pair_error_text(tv::PairResult r) {
  switch (r) {
    case tv::PairResult::WrongCode:
      return "wrong_code";
    case tv::PairResult::TooManyAttempts:
      return "too_many";
    case tv::PairResult::Paired:
    case tv::PairResult::NoAnswer:
      break;
  }
  return "no_answer";
}

namespace {

shell::CommandTask connect_tv(shell::Call call, std::string typed, std::string code, AppState state,
                              std::shared_ptr<const TvPorts> ports) {
  bool lan_on = false;
  std::uint16_t lan_port = 0;
  state.config->update([&](const config::Config& c) {
    lan_on = c.lan_page;
    lan_port = c.lan_port;
  });
  const std::string address = tv_pair_address(typed);
  const std::optional<std::string> own = ports->own_address(address);
  if (!state.lan_server->running.load() || !lan_on || !own) co_return call.reject("not_sharing");
  const std::string page_address = *own + ":" + std::to_string(lan_port);
  auto step = shell::blocking(call.runtime(), [state, ports, address, code = std::move(code), page_address] {
    const std::string name = ports->pc_name();
    return ports->pair(state.capture->tvs, address, code, page_address, name);
  });
  auto outcome = co_await step;
  if (!outcome) co_return call.reject(outcome.error().message());
  if (outcome->result != tv::PairResult::Paired) co_return call.reject(pair_error_text(outcome->result));
  call.reply(json::Value(outcome->name));
}

// The search never fails: what cannot be reached is left out of the list.
shell::CommandTask find_tvs(shell::Call call, AppState state, std::shared_ptr<const TvPorts> ports) {
  auto step = shell::blocking(call.runtime(), [capture = state.capture, ports] { return ports->find(capture->tvs); });
  auto found = co_await step;
  if (!found) co_return call.reject(found.error().message());
  call.reply_text(json::to_text(*found));
}

}  // namespace

void bind_tv_commands(Bindings& b, TaskBindings& t, const AppState& state, TvPorts ports) {
  auto p = std::make_shared<const TvPorts>(std::move(ports));
  t["find_tvs"] = [state, p](shell::Call c, Args) { return find_tvs(std::move(c), state, p); };
  t["connect_tv"] = [state, p](shell::Call c, Args a) {
    return connect_tv(std::move(c), a.text(0), a.text(1), state, p);
  };
  b["list_tvs"] = [cap = state.capture](shell::Call& c, Args&) { c.reply_text(json::to_text(tv::list_view(cap->tvs))); };
  b["set_tv_on"] = [cap = state.capture](shell::Call& c, Args& a) {
    if (!tv::set_on(cap->tvs, a.text(0), a.flag(1))) return c.reject("no_tv");
    c.reply_null();
  };
  b["remove_tv"] = [cap = state.capture](shell::Call& c, Args& a) {
    (void)tv::remove(cap->tvs, a.text(0));
    c.reply_null();
  };
}

}  // namespace app
