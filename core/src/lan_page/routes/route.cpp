/*
 * Maps one parsed request to an embedded asset, the live document, a snapshot or a settings
 * change. Assets are tried first, then the live poll, then the two POST actions, which also need
 * the page's own origin; whatever is left goes back to the caller with its connection. Settings
 * are touched only inside the callbacks given to ctx.settings, and replies are written outside
 * them. Events go out before the reply, so a slow phone does not delay them.
 */
#include "lan_page/routes/route.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "config/access.h"
#include "config/load.h"
#include "config/records.h"
#include "config/sections.h"
#include "json/codec.h"
#include "json/reader.h"
#include "json/writer.h"
#include "lan_page/routes/documents.h"
#include "lan_page/routes/live_answers.h"
#include "memory/langs.h"
#include "snapshot/result_json.h"

namespace lan_page {

namespace {

// A missing or unreadable number counts as 0, so a malformed poll still gets a document rather
// than an error.
std::uint64_t after_value(std::string_view query) {
  return parse_unsigned(query_value(query, "after")).value_or(0);
}

// The changed settings that the main window is told about.
json::Value control_summary(const config::Config& c) {
  json::Object areas;
  for (const auto& a : c.areas) areas[a.id] = a.enabled;  // a repeated id keeps the later entry
  json::Object more;
  for (const auto& [k, v] : c.profile_opts.more) more[k] = v;
  return json::Object{{"areas", std::move(areas)},
                      {"live_translations", c.live_translations},
                      {"more", std::move(more)},
                      {"overlays_enabled", c.overlays_enabled},
                      {"profile", c.profile},
                      {"shown", config::shown_map_to_value(c.shown)},
                      {"target_lang", c.target_lang}};
}

// The permission is copied out of the settings first, so the snapshot itself runs outside the
// settings callback.
void snapshot_action(const LanPageContext& ctx, Connection& conn) {
  bool allowed = ctx.settings->with([](const config::Config& c) { return c.snap_lan; });
  if (!allowed) {
    return reply(conn, "403 Forbidden", "text/plain; charset=utf-8",
                 "Snapshots from this page are switched off in Quorvel.");
  }
  // With no snapshot callback set, the made-up error takes the same 500 path as a snapshot that
  // failed.
  auto result = ctx.take_snapshot ? ctx.take_snapshot()
                                  : base::Result<snapshot::SnapshotResult>(base::Error("no snapshot here"));
  if (!result) return reply(conn, "500 Internal Server Error", "text/plain; charset=utf-8", result.error().text());
  if (ctx.events) ctx.events->emit("snapshot", snapshot::result_to_value(*result));
  reply(conn, "200 OK", "application/json; charset=utf-8", snapshot::result_to_json(*result));
}

void control_action(const LanPageContext& ctx, const LanRequest& req, Connection& conn) {
  auto body = json::parse(req.body);
  if (!body) return reply(conn, "400 Bad Request", "text/plain", "bad request");
  // A missing or non-string member reads as empty text; without a usable "what" no branch below
  // matches and the answer is 404, not 400.
  auto text_of = [&](std::string_view key) {
    const json::Value* v = body->find(key);
    const std::string* s = v ? v->as_string() : nullptr;
    return s ? *s : std::string();
  };
  std::string what = text_of("what");
  std::string id = text_of("id");
  const json::Value* on_value = body->find("on");
  // "on" must be a boolean for every change, even for "lang", which does not use its value.
  if (!on_value || !on_value->is_bool()) return reply(conn, "400 Bad Request", "text/plain", "bad request");
  bool on = *on_value->as_bool();

  // The page options are looked up before the settings lock is taken (a script may take seconds to load); if the
  // active game changes before the lock is held, they are looked up again. The answer is written once the lock is
  // let go: a phone slow to read it holds up no one.
  struct Answer {
    // status and type point at string literals, so they stay valid after the callback returns;
    // body owns its text.
    const char* status = nullptr;
    const char* type = "text/plain";
    std::string body;
  };
  std::string game;
  std::vector<pagescript::OptionInfo> options = active_options(ctx, game);
  // An empty answer means try again. If the options were read for game A and B is active by now,
  // the callback returns before it changes anything, B's options are loaded, and the next pass
  // compares against B.
  for (;;) {
    std::optional<Answer> answer = ctx.settings->update([&](config::Config& c) -> std::optional<Answer> {
      if (config::active_game(c) != game) return std::nullopt;
      if (!c.lan_control) {
        return Answer{"403 Forbidden", "text/plain; charset=utf-8",
                      "Changes from this page are switched off in Quorvel."};
      }
      // Stays false for an unknown "what" or an unlisted id, which then skips the save and both
      // events.
      bool accepted = false;
      if (what == "lang") {
        for (const auto& l : translate::languages()) accepted = accepted || l.code == id;
        if (accepted) c.target_lang = id;
      } else if (what == "live") {
        accepted = true;
        c.live_translations = on;
        // The flag is stored inverted: on = true writes off = false. Relaxed order is enough for a
        // flag that publishes no other data.
        ctx.shared->live.off.store(!on, std::memory_order_relaxed);
      } else if (what == "area") {
        bool listed = false;
        for (const auto& a : c.areas) listed = listed || a.id == id;
        // The && keeps an unlisted id from ever reaching set_shown, so a request cannot add
        // entries under invented names.
        accepted = listed && config::set_shown(c, "area", id, on);
      } else if (what == "page") {
        bool listed = false;
        // These options belong to the game checked at the top of this callback, so the list fits
        // the settings being changed.
        for (const auto& o : options) listed = listed || o.id == id;
        accepted = listed && config::set_shown(c, "page", id, on);
      } else if (what == "overlays") {
        accepted = true;
        c.overlays_enabled = on;
      }
      if (!accepted) return Answer{"404 Not Found", "text/plain", "not found"};
      // A poll that comes after this answer shows the change.
      if (ctx.answers) ctx.answers->changed();
      (void)config::save(c, ctx.paths.settings_file);  // a failed save leaves the change in memory
      // Emitted inside the callback, so events follow the order of the changes they report.
      if (ctx.events) {
        ctx.events->emit("lan-control", control_summary(c));
        ctx.events->emit("config", json::to_value(config::redacted_copy(c)));
      }
      // Built from the same c, so the phone sees the state its own change left.
      return Answer{"200 OK", "application/json; charset=utf-8", control_view(c, options)};
    });
    if (answer) return reply(conn, answer->status, answer->type, answer->body);
    options = active_options(ctx, game);
  }
}

}  // namespace

std::optional<std::string> asset_for_path(std::string_view path) {
  if (path == "/" || path == "/live") return "live.html";
  if (path == "/favicon.ico") return "logo.png";  // the program's icon, for the browser's tab
  static constexpr std::string_view kScripts[] = {"/i18n.js",       "/draw_text.js", "/draw_lines.js",
                                                  "/draw_screens.js", "/draw_phones.js", "/common.js",
                                                  "/snapshot.js",     "/fonts.css"};
  if (std::find(std::begin(kScripts), std::end(kScripts), path) != std::end(kScripts)) return std::string(path.substr(1));
  constexpr std::string_view i18n = "/i18n/";
  // For "/i18n/pt-BR.js", 14 bytes less the prefix's 6 and the suffix's 3 leave 5, and "pt-BR" is
  // the name checked.
  if (path.starts_with(i18n) && path.ends_with(".js") && path.size() >= i18n.size() + 3 &&
      is_dictionary_name(path.substr(i18n.size(), path.size() - i18n.size() - 3))) {
    return std::string(path.substr(1));
  }
  // Two dots in a row are refused anywhere, even inside a file name such as "a..b.woff2".
  if (path.starts_with("/fonts/") && path.find("..") == std::string_view::npos) return std::string(path.substr(1));
  return std::nullopt;
}

// Takes ownership of the connection: a null return means it was answered and is gone, a non-null
// one that nothing was written. Assets and the live document are served whatever the method.
std::unique_ptr<Connection> route(const LanPageContext& ctx, const LanRequest& req, std::unique_ptr<Connection> conn,
                                  const AssetAnswerer& asset) {
  if (auto name = asset_for_path(req.path)) {
    asset(*conn, *name);
    return nullptr;
  }
  if (req.path == "/live.json") {
    const std::uint64_t after = after_value(req.query);
    if (ctx.answers) {
      // The shared text is held, not locked, while it is written.
      const std::shared_ptr<const std::string> text = ctx.answers->answer(ctx, after);
      reply(*conn, "200 OK", "application/json; charset=utf-8", *text);
    } else {
      reply(*conn, "200 OK", "application/json; charset=utf-8", live_document(ctx, after));
    }
    return nullptr;
  }
  bool action = req.method == "POST" && (req.path == "/snapshot" || req.path == "/control");
  // An action is taken only from the page's own origin; anything else is not ours.
  if (!action || req.origin != "http://" + req.host) return conn;
  if (req.path == "/snapshot") {
    snapshot_action(ctx, *conn);
  } else {
    control_action(ctx, req, *conn);
  }
  return nullptr;
}

}  // namespace lan_page
