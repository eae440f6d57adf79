// The command table: every command the pages may call, declared once as data (name, kind, typed arguments in their
// decoding order, window rule, reply form), and the wrappers that make dispatcher commands of its rows.
//
// A row's wrapper decodes the arguments in order (the first failing one is the reply), then applies the window rule (a
// main-only row answers "not allowed in this window" to every other window), then runs the body bound to the row. A row
// without a body answers "not built yet" after its arguments and window rule.
//
//   app::Bindings b;
//   b["memory_line"] = [&](shell::Call& c, app::Args& a) { c.reply(lookup(a.text(0))); };
//   shell::Dispatcher d(app::table_commands(std::move(b)), runtime);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_records/preview_area.h"
#include "config/types.h"
#include "json/value.h"
#include "shell/dispatcher.h"
#include "video_source/player.h"
#include "xbox/records/settings.h"

namespace app {

enum class ArgType : std::uint8_t {
  kText,
  kBool,
  kU32,
  kI64,
  kOptBool,
  kOptText,
  kJson,         // any JSON value, null included; an absent key is still refused
  kConfig,       // the settings record
  kXboxConsole,  // xbox_native::Console
  kPlayerCmd,    // the video player's command (video_source::read_cmd)
  kPreviewArea,  // preview_shot::Area
};

enum class Window : std::uint8_t { kMain, kAny };

// What a successful call replies (the body's writer gives the members).
enum class ReplyForm : std::uint8_t { kNull, kBool, kText, kTextOrNull, kJson, kList, kRecord, kError };

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

struct CommandRow {
  std::string_view name;
  shell::Kind kind;
  Window window;
  std::vector<ArgSpec> args;
  ReplyForm reply;
};

// The 112 rows, sorted by name.
std::span<const CommandRow> command_rows();
// The row of a name, or null.
const CommandRow* find_row(std::string_view name);

// The decoded arguments of one call, in the row's order.
using ArgValue =
    std::variant<std::string, bool, std::uint32_t, std::int64_t, std::optional<bool>, std::optional<std::string>,
                 json::Value, config::Config, xbox_native::Console, preview_shot::Area, video_source::Cmd>;

class Args {
 public:
  std::vector<ArgValue> values;

  const std::string& text(std::size_t i) const { return std::get<std::string>(values.at(i)); }
  bool flag(std::size_t i) const { return std::get<bool>(values.at(i)); }
  std::uint32_t u32(std::size_t i) const { return std::get<std::uint32_t>(values.at(i)); }
  std::int64_t i64(std::size_t i) const { return std::get<std::int64_t>(values.at(i)); }
  const std::optional<bool>& opt_flag(std::size_t i) const { return std::get<std::optional<bool>>(values.at(i)); }
  const std::optional<std::string>& opt_text(std::size_t i) const {
    return std::get<std::optional<std::string>>(values.at(i));
  }
  const json::Value& json(std::size_t i) const { return std::get<json::Value>(values.at(i)); }
  config::Config& config(std::size_t i) { return std::get<config::Config>(values.at(i)); }
  const xbox_native::Console& console(std::size_t i) const { return std::get<xbox_native::Console>(values.at(i)); }
  const preview_shot::Area& area(std::size_t i) const { return std::get<preview_shot::Area>(values.at(i)); }
  const video_source::Cmd& cmd(std::size_t i) const { return std::get<video_source::Cmd>(values.at(i)); }
};

// A row's body: runs after the arguments and the window rule, replies once through the call.
using Body = std::function<void(shell::Call&, Args&)>;
using Bindings = std::map<std::string, Body, std::less<>>;
// An asynchronous row's task: made after the arguments and the window rule (on the event loop, so it only starts the
// coroutine), run on the runtime.
using TaskBody = std::function<shell::CommandTask(shell::Call, Args)>;
using TaskBindings = std::map<std::string, TaskBody, std::less<>>;

// The reply of a row that has no body yet.
inline constexpr std::string_view kNotBuilt = "not built yet";

// Decodes the row's arguments from the call's message; the first failure is the framed argument error.
base::Result<Args> decode_args(const CommandRow& row, const shell::InvokeMessage& m);

// One dispatcher command per row. A binding whose name is not a row, or a task bound to a synchronous row, throws
// std::invalid_argument.
std::vector<shell::Command> table_commands(Bindings bodies, TaskBindings tasks = {});

}  // namespace app
