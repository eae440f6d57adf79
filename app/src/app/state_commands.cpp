#include "app/state_commands.h"

#include <algorithm>
#include <atomic>

#include "capture/vcam.h"
#include "config/defaults.h"
#include "config/load.h"
#include "config/normalize.h"
#include "config/records.h"
#include "config/sections.h"
#include "engine/perf.h"
#include "folders/folders.h"
#include "folders/paths.h"
#include "json/codec.h"
#include "json/writer.h"
#include "memory/langs.h"
#include "memory/memory.h"
#include "memory/store.h"
#include "pagescript/switches.h"
#include "settings_schema/schema.h"
#include "status/memory_status.h"
#include "text/text.h"
#include "text_routines/json_writers.h"

namespace app {

namespace {

std::string joined_texts(const std::vector<memory::Segment>& segs) {
  std::string out;
  for (const auto& s : segs) out += s.text;
  return out;
}

// Runs f on the translation memory under its lock; an absent memory answers as an empty one.
template <class F>
auto with_memory(const AppState& state, F&& f) {
  if (!state.memory) {
    memory::TranslationMemory empty;
    return f(empty);
  }
  return f(*state.memory->lock());
}

json::Value slot_value(const std::optional<json::Value>& v) { return v ? *v : json::Value(); }

}  // namespace

std::string list_langs_json() {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const translate::LangInfo& l : translate::languages()) {
    w.element();
    write_lang_info(w, l);
  }
  w.end_array();
  return out;
}

void merge_sent_settings(config::Config& sent, const config::Config& live) {
  sent.builtins = live.builtins;
  sent.engine = live.engine;
  sent.libre_url = live.libre_url;
  sent.libre_key = live.libre_key;
  sent.target_lang = live.target_lang;
  sent.ui_lang = live.ui_lang;
  // Only tesmir_set_offline turns offline mode on or off: a copy the window read before it never turns it back.
  sent.tesmir_offline = live.tesmir_offline;
  sent.server_games = live.server_games;
  sent.layout_version = live.layout_version;
  sent.games_version = live.games_version;
  sent.layout_versions = live.layout_versions;
  sent.defaults_version = std::max(sent.defaults_version, live.defaults_version);
  if (sent.profile_rev != live.profile_rev) {
    // The native side switched profiles since the window read the settings: its choice of profile is dropped.
    sent.profile = live.profile;
    sent.profile_rev = live.profile_rev;
  }
  sent.unreadable_at_start = live.unreadable_at_start;
  sent.set_aside_as = live.set_aside_as;
  sent.reset_at_start = live.reset_at_start;
  sent.doubled_at_start = live.doubled_at_start;
  config::normalize(sent);
}

std::optional<std::string> store_settings(config::Config& live, config::Config next, const std::filesystem::path& path,
                                          capture::ShellPort* events) {
  // Live before the file: a failed write still leaves the new settings in force for this run.
  live = std::move(next);
  std::optional<std::string> save_error;
  if (auto st = config::save(live, path); !st) save_error = st.error().message();
  if (events && !events->emit_all("config", json::to_value(config::redacted_copy(live)))) {
    return std::string("the settings event could not be sent");
  }
  return save_error;
}

bool reset_part(config::Config& c, std::string_view section) {
  if (section != "source") return config::reset_section(c, section);
  (void)config::reset_section(c, "timing");
  if (!config::reset_section(c, "source")) return false;
  c.stream_codec = "h264";
  c.stream_decoder = "hardware";
  c.ps5_resolution = 1080;
  c.stream_fps = 30;
  c.xbox_resolution = 1;
  c.preview_fps = 30;
  config::normalize(c);
  return true;
}

std::string memory_status_reply(std::string figures, const std::string& unreadable_pack) {
  if (figures.ends_with('}')) {
    figures.pop_back();  // the object's closing brace
    figures += ",\"unreadable_pack\":" +
               (unreadable_pack.empty() ? std::string("null") : json::to_string(json::Value(unreadable_pack))) + "}";
  }
  return figures;
}

json::Value source_changed_payload(const config::Config& c) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("window_title");
  w.string(c.window_title);
  w.key("overlays_enabled");
  w.boolean(c.overlays_enabled);
  w.key("overlay_window");
  w.string(c.overlay_window);
  w.key("overlay_crop");
  w.value(c.overlay_crop ? json::to_value(*c.overlay_crop) : json::Value());
  w.key("source_crop");
  w.value(c.source_crop ? json::to_value(*c.source_crop) : json::Value());
  w.key("ps5_resolution");
  w.u64(c.ps5_resolution);
  w.key("stream_fps");
  w.u64(c.stream_fps);
  w.end_object();
  return *json::parse(out);
}

void emit_source_changed(capture::ShellPort& events, const config::Config& c) {
  (void)events.emit_to("main", "tesmir-source", source_changed_payload(c));
}

bool safe_game_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
  });
}

namespace {

// What every body below reads: the program's records, the hook run when the main window first reads the settings,
// and where "config" events go (none: no event is sent).
struct StateContext {
  AppState state;
  std::function<void()> on_main_shown;
  std::shared_ptr<capture::ShellPort> events;
};

using StateBody = void (*)(const StateContext&, shell::Call&, Args&);

// ---- The bodies the table itself defines.

void app_version(const StateContext&, shell::Call& c, Args&) {
  c.reply(json::Value(std::string(text::trim_ascii(kVersion))));
}
void dev_build(const StateContext&, shell::Call& c, Args&) { c.reply(json::Value(false)); }
void has_offline(const StateContext&, shell::Call& c, Args&) { c.reply(json::Value(true)); }
void list_langs(const StateContext&, shell::Call& c, Args&) { c.reply_text(list_langs_json()); }
void tesmir_login_cancel(const StateContext& x, shell::Call& c, Args&) {
  if (x.state.signals) x.state.signals->login_generation.fetch_add(1);
  c.reply_null();
}
void tesmir_pack_now(const StateContext& x, shell::Call& c, Args&) {
  if (x.state.content_sync) x.state.content_sync->pack.now.store(true);
  c.reply_null();
}
void settings_schema_body(const StateContext&, shell::Call& c, Args&) {
  c.reply(settings_schema::build(settings_schema::SchemaPlatform::Desktop));
}

// ---- Settings.

void get_config(const StateContext& x, shell::Call& c, Args&) {
  if (c.label() == "main" && x.on_main_shown) x.on_main_shown();
  const config::Config copy =
      x.state.config->with([&](const config::Config& cfg) { return config_for_window(cfg, c.label()); });
  c.reply_record(copy);
}
// Whether the settings of this run are the defaults, or some of them, because the file could not be read (whole) at
// start: null when they are not, otherwise {"kept_as": the set-aside copy, or null when the file could not be moved
// (it is then left as it is, and not written over in this run), "text": what the main window tells the user (a
// phrase of the interface dictionaries, followed there by the copy's path)}. A file read in part has besides
// "reset": the keys of the settings put back to their defaults, which the window shows after "text", "rest": the
// phrase shown after them that says every other setting was kept, and "then": the phrase shown after that, before
// the copy's path. A file read whole but for settings it gave twice (their last copies kept) names those in "reset"
// the same way, with a text of its own.
// The notice that names some settings (by their keys in the file, as the user finds them there) after `text`.
json::Value named_settings_notice(const config::Config& cfg, const std::vector<std::string>& keys, const char* text) {
  json::Array named;
  for (const std::string& key : keys) named.push_back(key);
  const bool kept = !cfg.set_aside_as.empty();
  return json::Object{
      {"kept_as", kept ? json::Value(cfg.set_aside_as) : json::Value()},
      {"text", text},
      {"reset", std::move(named)},
      {"rest", "Every other setting was kept as it was."},
      {"then", kept ? "The old file was kept as:"
                    : "The file was left as it is and is not written over until the program starts again."}};
}

json::Value settings_notice_of(const config::Config& cfg) {
  if (!cfg.reset_at_start.empty()) {
    return named_settings_notice(
        cfg, cfg.reset_at_start,
        "These settings could not be read and were reset to their defaults:");
  }
  if (!cfg.doubled_at_start.empty()) {
    return named_settings_notice(
        cfg, cfg.doubled_at_start,
        "These settings appeared more than once in the file; the last value of each was kept:");
  }
  if (!cfg.set_aside_as.empty()) {
    return json::Object{{"kept_as", cfg.set_aside_as},
                        {"text",
                         "The settings file could not be read, so every setting was reset to its "
                         "default. The old file was kept as:"}};
  }
  if (cfg.unreadable_at_start) {
    return json::Object{{"kept_as", nullptr},
                        {"text",
                         "The settings file could not be read, so this run uses the default settings. "
                         "The file was left as it is and is not written over until the program starts "
                         "again."}};
  }
  return nullptr;
}
void settings_notice(const StateContext& x, shell::Call& c, Args&) {
  c.reply(x.state.config->with([](const config::Config& cfg) { return settings_notice_of(cfg); }));
}
void save_config(const StateContext& x, shell::Call& c, Args& a) {
  config::Config sent = std::move(a.config(0));
  auto err = x.state.config->update([&](config::Config& live) {
    merge_sent_settings(sent, live);
    return store_settings(live, std::move(sent), config_path(), x.events.get());
  });
  if (err) return c.reject(*err);
  c.reply_null();
}
void tesmir_reset(const StateContext& x, shell::Call& c, Args& a) {
  const std::string& section = a.text(0);
  auto err = x.state.config->update([&](config::Config& live) -> std::optional<std::string> {
    config::Config copy = config::clone_settings(live);
    if (!reset_part(copy, section)) return std::string("unknown part");
    return store_settings(live, std::move(copy), config_path(), x.events.get());
  });
  if (err) return c.reject(*err);
  c.reply_null();
}
void tesmir_set_offline(const StateContext& x, shell::Call& c, Args& a) {
  const bool on = a.flag(0);
  x.state.config->update([&](config::Config& live) {
    live.tesmir_offline = on;
    (void)config::save(live, config_path());
    if (x.events) (void)x.events->emit_all("config", json::to_value(config::redacted_copy(live)));
  });
  c.reply_null();
}

// ---- The engine's last results.

void get_screen(const StateContext& x, shell::Call& c, Args&) {
  const auto& cap = x.state.capture;
  json::Value layout, reason;
  if (cap && cap->shared) {
    layout = slot_value(cap->shared->screen_layout.get());
    reason = cap->shared->screen_reason.get();
  }
  std::string out = "{\"layout\":";
  out += json::to_string(layout);
  out += ",\"reason\":";
  out += json::to_string(reason);
  out += "}";
  c.reply_text(std::move(out));
}
void get_phone(const StateContext& x, shell::Call& c, Args&) {
  const auto& cap = x.state.capture;
  c.reply(cap && cap->shared ? slot_value(cap->shared->phone.get()) : json::Value());
}
void get_buttons(const StateContext& x, shell::Call& c, Args&) {
  const auto& cap = x.state.capture;
  c.reply(cap && cap->shared ? slot_value(cap->shared->buttons.get()) : json::Value());
}
void page_options(const StateContext&, shell::Call& c, Args& a) {
  // The game id becomes part of a path in the page script's folder: only the strict id characters pass.
  if (!safe_game_id(a.text(0))) return c.reject("bad game id");
  c.reply(pagescript::page_options_json(a.text(0), data_dir()));
}
void perf_status(const StateContext& x, shell::Call& c, Args&) { c.reply(perf::report(x.state.engine->perf)); }
void vcam_status(const StateContext& x, shell::Call& c, Args&) { c.reply(json::Value(vcam::status(*x.state.capture))); }

// ---- The translation memory.

void memory_line(const StateContext& x, shell::Call& c, Args& a) {
  auto found =
      with_memory(x.state, [&](memory::TranslationMemory& m) { return memory::lookup_for_app(m, a.text(0), {}, {}); });
  if (!found) return c.reply_null();
  c.reply(json::Value(std::string(text::trim_ascii(joined_texts(found->first)))));
}
void memory_probe(const StateContext& x, shell::Call& c, Args& a) {
  std::string out = with_memory(x.state, [&](memory::TranslationMemory& m) {
    const auto line_of = memory::translation_of(m, a.text(0));
    const auto found = memory::lookup_for_app(m, a.text(0), {}, {});
    std::string o;
    json::Writer w(o);
    w.begin_object();
    w.key("line_of");
    line_of ? w.string(*line_of) : w.null();
    w.key("ar");
    found ? w.string(joined_texts(found->first)) : w.null();
    w.key("source");
    found ? w.string(found->second) : w.null();
    w.end_object();
    return o;
  });
  c.reply_text(std::move(out));
}
// The memory's figures, then the content pack that could not be read at the last load (its file name, or null).
void memory_status(const StateContext& x, shell::Call& c, Args&) {
  std::string figures = with_memory(
      x.state, [](memory::TranslationMemory& m) { return memory::memory_status_json(memory::count_entries(m)); });
  c.reply_text(memory_status_reply(std::move(figures),
                                   x.state.content_sync ? x.state.content_sync->pack.unreadable() : std::string()));
}
void memory_clear(const StateContext& x, shell::Call& c, Args&) {
  with_memory(x.state, [](memory::TranslationMemory& m) { (void)memory::reload(m); });
  c.reply_null();
}

// One row a command: its name in the command table and its body.
struct StateRow {
  std::string_view name;
  StateBody body;
};

constexpr StateRow kStateRows[] = {
    {"app_version", app_version},
    {"dev_build", dev_build},
    {"has_offline", has_offline},
    {"list_langs", list_langs},
    {"tesmir_login_cancel", tesmir_login_cancel},
    {"tesmir_pack_now", tesmir_pack_now},
    {"settings_schema", settings_schema_body},
    {"get_config", get_config},
    {"settings_notice", settings_notice},
    {"save_config", save_config},
    {"tesmir_reset", tesmir_reset},
    {"tesmir_set_offline", tesmir_set_offline},
    {"get_screen", get_screen},
    {"get_phone", get_phone},
    {"get_buttons", get_buttons},
    {"page_options", page_options},
    {"memory_line", memory_line},
    {"memory_probe", memory_probe},
    {"memory_status", memory_status},
    {"perf_status", perf_status},
    {"vcam_status", vcam_status},
    {"memory_clear", memory_clear},
};

}  // namespace

void bind_state_commands(Bindings& b, const AppState& state, std::function<void()> on_main_shown,
                         std::shared_ptr<capture::ShellPort> events) {
  auto context = std::make_shared<const StateContext>(StateContext{state, std::move(on_main_shown), std::move(events)});
  for (const StateRow& row : kStateRows) {
    b[std::string(row.name)] = [context, body = row.body](shell::Call& c, Args& a) { body(*context, c, a); };
  }
}

}  // namespace app
