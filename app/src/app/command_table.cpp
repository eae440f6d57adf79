/*
 * Holds the fixed list of commands a page can call and turns it into handlers the shell can run.
 * Each row gives a name, a sync or async kind, a window rule, the typed arguments and a reply
 * form, and the rows stand in name order because the lookup is a binary search. table_commands
 * first checks that the given bodies and tasks name suitable rows, then wraps one handler around
 * each row. When a call arrives, the handler decodes the arguments by the row's types, applies the
 * window rule and only then runs the body.
 */
#include "app/command_table.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

#include "config/records.h"

namespace app {

namespace {

using A = ArgType;
using R = ReplyForm;
// The row's kind is passed to the shell with a plain body, and it also limits binding:
// table_commands accepts a task only for an As row.
constexpr shell::Kind S = shell::Kind::Sync;
constexpr shell::Kind As = shell::Kind::Async;
// Only M makes admitted_args ask main_only(); an Any row skips that check. So memory_clear is held
// to the main window, while memory_line answers other windows too.
constexpr Window M = Window::kMain;
constexpr Window Any = Window::kAny;

// The table, one row a command in name order. Read only through rows(), never while statics are made.
const std::vector<CommandRow> kTable = {
    {"app_version", S, Any, {}, R::kText},
    {"back_to_game", S, Any, {}, R::kNull},
    {"connect_tv", As, M, {{"address", A::kText}, {"code", A::kText}}, R::kText},
    {"debug_folders", S, M, {}, R::kJson},
    {"dev_build", S, Any, {}, R::kBool},
    {"dev_report", S, Any, {{"id", A::kText}, {"value", A::kJson}}, R::kError},
    {"find_picture", As, M, {{"title", A::kText}}, R::kJson},
    {"find_tvs", As, M, {}, R::kList},
    {"frame_saver_status", S, Any, {}, R::kRecord},
    {"get_buttons", S, Any, {}, R::kJson},
    {"get_config", S, Any, {}, R::kRecord},
    {"get_phone", S, Any, {}, R::kJson},
    {"get_screen", S, Any, {}, R::kJson},
    {"has_offline", S, Any, {}, R::kBool},
    {"install_update", As, M, {}, R::kNull},
    {"lan_info", S, M, {}, R::kRecord},
    {"list_fonts", S, Any, {}, R::kList},
    {"list_langs", S, Any, {}, R::kList},
    {"list_recordings", S, Any, {}, R::kList},
    {"list_screens", S, M, {}, R::kList},
    {"list_sources", As, M, {}, R::kRecord},
    {"list_tvs", S, M, {}, R::kList},
    {"list_windows", S, M, {}, R::kList},
    {"match_font", S, Any, {{"family", A::kText}, {"lang", A::kText}}, R::kText},
    {"memory_clear", S, M, {}, R::kNull},
    {"memory_line", S, Any, {{"line", A::kText}}, R::kTextOrNull},
    {"memory_probe", S, Any, {{"line", A::kText}}, R::kJson},
    {"memory_status", S, Any, {}, R::kRecord},
    {"open_frames_folder", S, M, {}, R::kText},
    {"open_lan_page", S, M, {}, R::kNull},
    {"open_previews_folder", S, M, {}, R::kText},
    {"open_snapshots_folder", S, M, {}, R::kText},
    {"open_xbox", As, M, {}, R::kNull},
    {"page_options", S, Any, {{"game", A::kText}}, R::kJson},
    {"perf_status", S, Any, {}, R::kJson},
    {"pick_video", As, Any, {{"folder", A::kBool}, {"title", A::kText}}, R::kJson},
    {"ps5_browser_sign_in", S, M, {}, R::kText},
    {"ps5_find", As, M, {}, R::kList},
    {"ps5_forget", S, M, {}, R::kNull},
    {"ps5_link", As, M, {{"host", A::kText}, {"pin", A::kText}}, R::kText},
    {"ps5_login_pin", S, M, {{"pin", A::kText}}, R::kNull},
    {"ps5_login_url", S, M, {}, R::kText},
    {"ps5_set_account", S, M, {{"id", A::kText}}, R::kNull},
    {"ps5_set_sound", S, M, {{"on", A::kBool}, {"volume", A::kU32}}, R::kNull},
    {"ps5_sign_in", As, M, {}, R::kNull},
    {"ps5_sign_in_address", As, M, {{"address", A::kText}}, R::kNull},
    {"ps5_sign_out", S, M, {}, R::kNull},
    {"ps5_status", S, M, {}, R::kJson},
    {"ps5_wake", S, M, {}, R::kNull},
    {"remove_tv", S, M, {{"id", A::kText}}, R::kNull},
    {"save_config", S, M, {{"config", A::kConfig}}, R::kNull},
    {"save_preview", As, M, {{"area", A::kPreviewArea}}, R::kText},
    {"save_snapshot_render", S, M, {{"id", A::kText}, {"lang", A::kText}, {"data", A::kText}}, R::kText},
    {"set_snap_hotkey", S, M, {{"keys", A::kText}}, R::kNull},
    {"set_tv_on", S, M, {{"id", A::kText}, {"on", A::kBool}}, R::kNull},
    {"settings_notice", S, M, {}, R::kJson},
    {"settings_schema", S, Any, {}, R::kJson},
    {"snapshots_folder", S, M, {}, R::kText},
    {"sound_inputs", As, Any, {}, R::kList},
    {"sound_status", S, Any, {}, R::kText},
    {"take_snapshot", As, M, {}, R::kRecord},
    {"tesmir_account", S, M, {}, R::kJson},
    {"tesmir_dub_ahead", S, M, {{"k", A::kText}}, R::kNull},
    {"tesmir_dub_kept", S, M, {}, R::kJson},
    {"tesmir_dub_voice", As, M, {{"en", A::kText}, {"tr", A::kText}}, R::kJson},
    {"tesmir_fill_screen", S, M, {{"on", A::kBool}}, R::kNull},
    {"tesmir_login", As, M, {{"site", A::kOptBool}}, R::kNull},
    {"tesmir_login_cancel", S, M, {}, R::kNull},
    {"tesmir_logout", S, M, {}, R::kNull},
    {"tesmir_map_open", As, M, {}, R::kNull},
    {"tesmir_min", As, M, {}, R::kJson},
    {"tesmir_native", As, M, {{"step", A::kText}, {"fields", A::kJson}}, R::kJson},
    {"tesmir_offline_status", S, M, {}, R::kJson},
    {"tesmir_open_site", As, M, {}, R::kNull},
    {"tesmir_pack_again", S, M, {}, R::kNull},
    {"tesmir_pack_now", S, M, {}, R::kNull},
    {"tesmir_poll", As, M, {{"vote", A::kOptText}}, R::kJson},
    {"tesmir_ps5_account", As, M, {{"onlineId", A::kText}}, R::kText},
    {"tesmir_ps5_app", S, M, {{"app", A::kText}}, R::kNull},
    {"tesmir_ps5_find", As, M, {}, R::kList},
    {"tesmir_ps5_forget", S, M, {}, R::kNull},
    {"tesmir_ps5_pair", As, M, {{"host", A::kText}, {"pin", A::kText}}, R::kText},
    {"tesmir_ps5_quality", S, M, {{"resolution", A::kU32}, {"fps", A::kU32}}, R::kNull},
    {"tesmir_ps5_start", As, M, {{"full", A::kOptBool}}, R::kText},
    {"tesmir_ps5_status", S, M, {}, R::kJson},
    {"tesmir_quit", S, M, {}, R::kNull},
    {"tesmir_reply_seen", As, M, {{"id", A::kI64}}, R::kNull},
    {"tesmir_reset", S, M, {{"section", A::kText}}, R::kNull},
    {"tesmir_rovend_get", As, M, {}, R::kNull},
    {"tesmir_rovend_start", As, M, {{"full", A::kBool}}, R::kText},
    {"tesmir_set_auto", S, M, {{"on", A::kBool}}, R::kNull},
    {"tesmir_set_offline", S, M, {{"on", A::kBool}}, R::kNull},
    {"tesmir_support_history", As, M, {}, R::kJson},
    {"tesmir_support_replies", As, M, {}, R::kJson},
    {"tesmir_support_send", As, M, {{"message", A::kText}}, R::kNull},
    {"tesmir_update_check", As, M, {}, R::kJson},
    {"tesmir_update_forget", S, M, {}, R::kNull},
    {"tesmir_update_install", As, M, {}, R::kNull},
    {"tesmir_update_progress", S, M, {}, R::kRecord},
    {"tesmir_update_status", S, M, {}, R::kJson},
    {"tesmir_use_sony", S, M, {}, R::kNull},
    {"update_status", S, Any, {}, R::kRecord},
    {"vcam_status", S, Any, {}, R::kText},
    {"video_control", S, Any, {{"cmd", A::kPlayerCmd}}, R::kNull},
    {"video_state", S, Any, {}, R::kRecord},
    {"window_still", As, M, {{"title", A::kText}}, R::kJson},
    {"xbox_cancel_sign_in", S, M, {}, R::kNull},
    {"xbox_choose", S, M, {{"console", A::kXboxConsole}}, R::kNull},
    {"xbox_consoles", As, M, {}, R::kList},
    {"xbox_forget_console", S, M, {}, R::kNull},
    {"xbox_open_link", S, M, {}, R::kNull},
    {"xbox_set_controllers", S, M, {{"on", A::kBool}}, R::kNull},
    {"xbox_set_sound", S, M, {{"on", A::kBool}, {"volume", A::kU32}}, R::kNull},
    {"xbox_sign_in", As, M, {}, R::kJson},
    {"xbox_sign_out", S, M, {}, R::kNull},
    {"xbox_status", S, M, {}, R::kJson},
};

// Hands out the table itself, not a copy: find_row's pointers and the handlers' row references
// point into it. The vector is filled during static initialization, whose order across source
// files is not fixed, so a call from another file's static initializer could find it still empty.
const std::vector<CommandRow>& rows() { return kTable; }

// Reads one argument as T and wraps it as an ArgValue, which gives the differently typed branches
// of decode_one one common result. A decoding error is passed on unchanged.
template <class T>
base::Result<ArgValue> decode_as(const shell::InvokeMessage& m, std::string_view key) {
  auto r = shell::Call::decode<T>(m, key);
  if (!r) return std::move(r).error();
  return ArgValue(std::move(*r));
}

base::Result<ArgValue> decode_one(const ArgSpec& a, const shell::InvokeMessage& m) {
  switch (a.type) {
    case A::kText:
      return decode_as<std::string>(m, a.key);
    case A::kBool:
      return decode_as<bool>(m, a.key);
    case A::kU32:
      return decode_as<std::uint32_t>(m, a.key);
    case A::kI64:
      return decode_as<std::int64_t>(m, a.key);
    case A::kOptBool:
      return decode_as<std::optional<bool>>(m, a.key);
    case A::kOptText:
      return decode_as<std::optional<std::string>>(m, a.key);
    case A::kJson:
      return decode_as<json::Value>(m, a.key);
    // A player command takes two steps: the argument is first read as plain JSON, then read_cmd
    // turns that into a command, and either step can fail.
    case A::kPlayerCmd: {
      auto v = shell::Call::decode<json::Value>(m, a.key);
      if (!v) return std::move(v).error();
      auto c = video_source::read_cmd(*v);
      // read_cmd sees only the JSON value, so the command's name and the argument's key are added
      // to its error here. For video_control that key is "cmd".
      if (!c) return base::Error(shell::framed_arg_error(m.name, a.key, c.error().text()));
      return ArgValue(*c);
    }
    case A::kConfig:
      return decode_as<config::Config>(m, a.key);
    case A::kXboxConsole:
      return decode_as<xbox_native::Console>(m, a.key);
    case A::kPreviewArea:
      return decode_as<preview_shot::Area>(m, a.key);
  }
  // A type with no case above ends here as an ordinary error, so the call is rejected. A new
  // ArgType used in the table needs its own case.
  return base::Error("unknown argument type");
}

}  // namespace

std::span<const CommandRow> command_rows() { return rows(); }

// Binary search, so a row added out of name order could make its own or other names impossible to
// find. The result points into the table, or is null for an unknown name.
const CommandRow* find_row(std::string_view name) {
  const auto& t = rows();
  auto it =
      std::lower_bound(t.begin(), t.end(), name, [](const CommandRow& r, std::string_view n) { return r.name < n; });
  // lower_bound gives the first name not less than the one asked for, which need not be equal:
  // "tesmir_log" lands on "tesmir_login" and must still yield null. A name past the last row gives
  // end(), which must not be dereferenced, hence the order of the tests.
  return it != t.end() && it->name == name ? &*it : nullptr;
}

// Values come out in the order of the row's arguments, so for connect_tv values[0] is the address
// and values[1] the code. The first argument that fails ends the decoding and its error is
// returned. A row without arguments succeeds with an empty list.
base::Result<Args> decode_args(const CommandRow& row, const shell::InvokeMessage& m) {
  Args out;
  out.values.reserve(row.args.size());
  for (const ArgSpec& a : row.args) {
    auto v = decode_one(a, m);
    if (!v) return std::move(v).error();
    out.values.push_back(std::move(*v));
  }
  return out;
}

namespace {

// The call's arguments when they decode and the row's window rule lets the call through; otherwise the call has been
// answered (the framed argument error or the window refusal) and there are none.
std::optional<Args> admitted_args(const CommandRow& row, shell::Call& c) {
  // Decoding comes before the window rule, so a call with a bad argument gets the argument error
  // whichever window sent it.
  auto args = decode_args(row, c.message());
  if (!args) {
    c.reject(args.error().message());
    return std::nullopt;
  }
  if (row.window == Window::kMain && !c.main_only()) return std::nullopt;
  return std::move(*args);
}

}  // namespace

// Returns one command per row in table order, bound or not. Both lists are checked before any
// handler is made, so a wrong name throws instead of giving a partial result.
std::vector<shell::Command> table_commands(Bindings bodies, TaskBindings tasks) {
  // The loop below walks the rows, not the bodies, so without this check a misspelt name would be
  // dropped silently and its command would stay unbound.
  for (const auto& [name, body] : bodies) {
    if (!find_row(name)) throw std::invalid_argument("no command row: " + name);
  }
  for (const auto& [name, task] : tasks) {
    const CommandRow* row = find_row(name);
    if (!row || row->kind != shell::Kind::Async) throw std::invalid_argument("no asynchronous command row: " + name);
  }
  std::vector<shell::Command> out;
  out.reserve(rows().size());
  for (const CommandRow& row : rows()) {
    // Tasks are looked up first: if a name is in both lists, the task is used and the body
    // ignored.
    if (auto it = tasks.find(row.name); it != tasks.end()) {
      auto task = std::make_shared<const TaskBody>(std::move(it->second));
      // The handler keeps a reference to its row, which stays valid because the table is constant
      // and never resized. The task sits behind a shared pointer, so copies of the handler use the
      // same one.
      out.push_back({std::string(row.name), [&row, task](shell::Call c) -> shell::CommandTask {
                       auto args = admitted_args(row, c);
                       // The call has already been answered at this point, so an empty task is
                       // returned.
                       if (!args) return {};
                       // The call and its arguments are moved on because this handler's own copies
                       // end as soon as it returns the task.
                       return (*task)(std::move(c), std::move(*args));
                     }});
      continue;
    }
    // Stays empty when nothing is bound to the row; the command is registered all the same and the
    // handler tests for this at each call.
    Body body;
    if (auto it = bodies.find(row.name); it != bodies.end()) body = std::move(it->second);
    auto shared = std::make_shared<const Body>(std::move(body));
    out.push_back({std::string(row.name), row.kind, [&row, shared](shell::Call& c) {
                     auto args = admitted_args(row, c);
                     if (!args) return;
                     // Tested after admission, so an unbound command still reports a bad argument
                     // or a wrong window first, and kNotBuilt only for a call that would otherwise
                     // have run.
                     if (!*shared) return c.reject(std::string(kNotBuilt));
                     (*shared)(c, *args);
                   }});
  }
  return out;
}

}  // namespace app
