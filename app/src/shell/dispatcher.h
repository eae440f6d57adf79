// The command dispatcher: the one door through which pages reach native code. A page calls a command by name with an
// object of named arguments; the dispatcher finds the command, runs a synchronous one at once on the event loop
// thread or starts an asynchronous one as a task on the runtime, and every call gets exactly one reply.
//
//   shell::Dispatcher d({
//       {"get_config", shell::Kind::Sync, [&](shell::Call& c) { c.reply(config_value()); }},
//       {"set_tv_on", shell::Kind::Sync, [&](shell::Call& c) {
//          auto id = c.arg<std::string>("id"); if (!id) return;   // the error is already the reply
//          auto on = c.arg<bool>("on"); if (!on) return;
//          if (!c.main_only()) return;
//          c.reply(set_on(*id, *on));
//        }},
//   }, runtime);
//   shell->set_invoke_handler([&](shell::InvokeMessage& m) { return d.handle(m); });
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/codec.h"
#include "json/value.h"
#include "shell/runtime.h"
#include "webview/shell.h"
#include "shell/task.h"

namespace shell {

namespace detail {
template <class T>
inline constexpr bool is_optional = false;
template <class X>
inline constexpr bool is_optional<std::optional<X>> = true;
}  // namespace detail

// The argument error texts, inner and framed.
std::string bytes_payload_error(std::string_view command, std::string_view key);
std::string missing_key_error(std::string_view command, std::string_view key);
std::string framed_arg_error(std::string_view command, std::string_view key, std::string_view inner);

// One call being served: the message, the argument readers and the reply.
class Call {
 public:
  explicit Call(InvokeMessage m, Runtime* runtime = nullptr) : m_(std::move(m)), runtime_(runtime) {}

  const std::string& command() const noexcept { return m_.name; }
  const std::string& label() const noexcept { return m_.label; }
  const InvokeMessage& message() const noexcept { return m_; }
  // The runtime of an asynchronous command's task (for its blocking work); set by the dispatcher.
  Runtime& runtime() const { return *runtime_; }

  // The named argument `key` as T (text, bool, the integer kinds, std::optional<X>, json::Value, a record). On
  // failure the framed error is sent as the reply and nothing comes back; the caller returns.
  template <class T>
  std::optional<T> arg(std::string_view key) {
    auto r = decode<T>(m_, key);
    if (!r) {
      reject(r.error().message());
      return std::nullopt;
    }
    return std::move(*r);
  }

  // The argument as a result: the value, or an error whose message is the framed error text.
  template <class T>
  static base::Result<T> decode(const InvokeMessage& m, std::string_view key) {
    if (m.bytes_payload()) return base::Error(framed_arg_error(m.name, key, bytes_payload_error(m.name, key)));
    const json::Value* member = std::get<0>(m.payload).find(key);
    if (!member) {
      if constexpr (detail::is_optional<T>) return T{};
      return base::Error(framed_arg_error(m.name, key, missing_key_error(m.name, key)));
    }
    auto r = json::from_value<T>(*member);
    if (!r) return base::Error(framed_arg_error(m.name, key, r.error().text()));
    return std::move(*r);
  }

  // The window rule of main-only commands: false (and the reply "not allowed in this window") for any other window.
  bool main_only();

  void reply(const json::Value& v) { m_.responder.resolve(v); }
  void reply_text(std::string json_text) { m_.responder.resolve_text(std::move(json_text)); }
  void reply_null() { m_.responder.resolve_text("null"); }
  void reject(std::string error_text) { m_.responder.reject(std::move(error_text)); }
  // A record by its own writer (member order of the record).
  template <class T>
  void reply_record(const T& x) {
    reply_text(json::to_text(x));
  }

 private:
  InvokeMessage m_;
  Runtime* runtime_ = nullptr;
};

enum class Kind { Sync, Async };

struct Command {
  // A command whose body runs with the call: at once on the event loop (Sync) or on a worker thread (Async).
  Command(std::string name, Kind kind, std::function<void(Call&)> run)
      : name(std::move(name)), kind(kind), run(std::move(run)) {}
  // An asynchronous command whose task the dispatcher makes from the call and starts on the runtime. The maker runs
  // on the event loop and must not block; a call it answers at once gives an empty task.
  Command(std::string name, std::function<CommandTask(Call)> task)
      : name(std::move(name)), kind(Kind::Async), task(std::move(task)) {}

  std::string name;  // 8 to 22 bytes
  Kind kind = Kind::Sync;
  std::function<void(Call&)> run;
  std::function<CommandTask(Call)> task;
};

class Dispatcher {
 public:
  static constexpr std::size_t kMinName = 8;
  static constexpr std::size_t kMaxName = 22;

  // Every name must be 8 to 22 bytes long and appear once (std::invalid_argument otherwise).
  Dispatcher(std::vector<Command> table, Runtime& runtime);

  // False when the name is not in the table (the message is left untouched, its responder unused). True otherwise:
  // a synchronous command has replied; an asynchronous one replies from its task.
  bool handle(InvokeMessage& m);

  // The reply to a call of a name not in the table.
  static std::string not_found_text(std::string_view name);

 private:
  const Command* find(std::string_view name) const;

  std::vector<Command> table_;
  // Per length 8..22, the names of that length.
  std::array<std::unordered_map<std::string_view, std::size_t>, kMaxName + 1> by_length_;
  Runtime& runtime_;
};

}  // namespace shell
