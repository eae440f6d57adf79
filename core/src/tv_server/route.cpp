/*
 * Serves the TV's page, its state and its unpairing, and takes pairing offers, handing other
 * connections back to the caller. For the three keyed paths, route checks the key against the
 * store before it does anything else. A state request then loops in reply_state, which compares
 * the key the TV last saw with that of current_state until they differ or a second passes. TVs
 * that wait at the same time share built documents through StateCache, which keeps one slot for
 * each setting of the forced overlays.
 */
#include "tv_server/route.h"

#include <cstdint>
#include <optional>
#include <string>

#include "json/value.h"
#include "json/writer.h"
#include "tv_server/state_key.h"

namespace tv_server {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kNoChange =
    "HTTP/1.1 204 No Content\r\nCache-Control: no-store\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// An edit that changes the length of the text stops the build here.
static_assert(kNoChange.size() == 90);

void not_connected(lan_page::Connection& conn) {
  lan_page::reply(conn, "403 Forbidden", "text/plain", "not connected");
}

// An interface language code as the dictionaries are named ("fa", "zh-Hans"); anything else reads as English.
std::string page_lang(const config::Config& c) {
  const std::string& code = c.ui_lang;
  // unpaired_page puts the result into markup and a script path without escaping, so only letters
  // and hyphens may pass.
  if (code.empty() || code.size() > 8) return "en";
  for (char ch : code) {
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '-')) return "en";
  }
  return code;
}

// The old TV browsers' interface-language scripts: "/legacy/i18n.js" and "/legacy/i18n/" + a dictionary's name (not
// empty) + ".js".
bool is_legacy_i18n_path(std::string_view path) {
  if (path == "/legacy/i18n.js") return true;
  constexpr std::string_view dir = "/legacy/i18n/";
  // The directory has 13 characters and the ending 3, so "/legacy/i18n/.js" with 16 is refused,
  // while "/legacy/i18n/fa.js" with 18 leaves "fa".
  if (!path.starts_with(dir) || !path.ends_with(".js") || path.size() <= dir.size() + 3) return false;
  return lan_page::is_dictionary_name(path.substr(dir.size(), path.size() - dir.size() - 3));
}

}  // namespace

// Expects a code as page_lang returns it, since `lang` is inserted unescaped. The visible texts
// are written in English and marked for translation.
std::string unpaired_page(std::string_view lang) {
  const bool rtl = lang == "fa" || lang == "ar" || lang == "ur";
  std::string page =
      "<!doctype html>\n<html lang=\"" + std::string(lang) + "\" dir=\"" + (rtl ? "rtl" : "ltr") +
      "\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Tesmir</title>\n<link rel=\"stylesheet\" href=\"/fonts.css\">\n<style>\n"
      "html, body { margin: 0; height: 100%; background: #0f0b1d; color: #f4f1ff;\n"
      "  font-family: \"Tajawal\", \"Segoe UI\", \"Noto Sans\", system-ui, sans-serif; }\n"
      "main { box-sizing: border-box; height: 100%; display: flex; flex-direction: column; align-items: center;\n"
      "  justify-content: center; gap: 3vmin; padding: 0 8vw; text-align: center; }\n"
      ".brand { font-weight: 700; font-size: 4vmin; color: #ffcf5a; }\n"
      "h1 { margin: 0; font-size: 6vmin; }\n"
      "p { margin: 0; max-width: 40em; font-size: 3.4vmin; line-height: 1.5; color: #a59cc7; }\n"
      "</style>\n</head>\n<body>\n<main>\n<div class=\"brand\">" + std::string(lang == "fa" ? "تسمیر" : "Tesmir") +
      "</div>\n"
      "<h1 data-i18n>This TV is not connected</h1>\n"
      "<p data-i18n>Pair it from the PC: in Tesmir, open the Show on tab, press Connect a TV and type the code this TV "
      "shows.</p>\n</main>\n<script src=\"/legacy/polyfills.js\"></script>\n<script src=\"/legacy/i18n.js\"></script>\n";
  // English is already in the markup and needs no dictionary. The setLang call comes last, when
  // the scripts before it have run.
  if (lang != "en") page += "<script src=\"/legacy/i18n/" + std::string(lang) + ".js\"></script>\n";
  page += "<script>I18N.setLang(\"" + std::string(lang) + "\");</script>\n</body>\n</html>\n";
  return page;
}

namespace {

// The version after the first `marker`: the text up to a second `marker`, cut at its first ".", read as an unsigned
// 32-bit decimal with an optional leading "+".
std::optional<std::uint32_t> version_after(std::string_view ua, std::string_view marker) {
  const std::size_t at = ua.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = ua.substr(at + marker.size());
  // Without a second marker, find gives npos and the whole rest stays. For "Chrome/79.0.3945.79
  // Safari" the rest is "79.0.3945.79 Safari", and the cut at the first "." leaves "79".
  rest = rest.substr(0, rest.find(marker));
  rest = rest.substr(0, rest.find('.'));
  auto n = lan_page::parse_unsigned(rest);
  // Checked before the cast, which would otherwise wrap a large number into a small version.
  if (!n || *n > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

std::string_view status_line(int status) {
  switch (status) {
    case 200: return "200 OK";
    case 400: return "400 Bad Request";
    case 403: return "403 Forbidden";
    case 429: return "429 Too Many Requests";
    default: return "404 Not Found";
  }
}

}  // namespace

bool needs_legacy_page(std::string_view user_agent) {
  const bool tizen = user_agent.find("Tizen") != std::string_view::npos;
  if (user_agent.find("Chrome/") != std::string_view::npos) {
    // A readable Chrome version decides alone, on Tizen too: 83 gets the legacy page, 84 the
    // normal one.
    if (auto v = version_after(user_agent, "Chrome/")) return *v < 84;
    return tizen;
  }
  if (tizen) {
    // For "like Gecko) Version/5.0" the text before the "." is "Version/5", which is no number, so
    // the legacy page is chosen.
    if (auto v = version_after(user_agent, "like Gecko) ")) return *v < 84;
    return true;
  }
  return false;
}

namespace {

// Whether "overlays" is forced false for this key.
bool overlays_forced_off(const TvPageContext& ctx, std::string_view key) {
  // For the device key the setting alone decides; the on/off switch of the paired list is not
  // consulted.
  if (tv::is_device_key(*ctx.store, key)) {
    return !ctx.settings->with([](const config::Config& c) { return c.device_overlays; });
  }
  return !tv::is_switched_on(*ctx.store, key);
}

std::string build_body(const TvPageContext& ctx, bool forced_off) {
  json::Value doc = live::build_view(*ctx.settings, *ctx.shared, *ctx.stamp);
  if (forced_off) {
    // Overwrites the value in the finished document only; the settings stay as they are.
    if (json::Object* o = doc.as_object()) (*o)["overlays"] = false;
  }
  std::string body;
  json::write_compact(body, doc);
  return body;
}

}  // namespace

std::shared_ptr<const TvState> StateCache::fresh(bool forced_off, tv::Instant now) const {
  base::MutexLock lock(m_);
  const Entry& e = entries_[forced_off ? 1 : 0];
  // The caller reads `now` before this lock, so another thread may have stored a later entry
  // meanwhile. Such an entry counts as not fresh instead of giving a negative age.
  if (!e.state || now < e.at || now - e.at >= 20ms) return nullptr;
  return e.state;
}

void StateCache::put(bool forced_off, tv::Instant at, std::shared_ptr<const TvState> state) {
  base::MutexLock lock(m_);
  Entry& e = entries_[forced_off ? 1 : 0];
  if (e.state && at < e.at) return;  // a newer one came first
  e = Entry{at, std::move(state)};
}

std::string state_body(const TvPageContext& ctx, std::string_view key) {
  return build_body(ctx, overlays_forced_off(ctx, key));
}

std::shared_ptr<const TvState> current_state(const TvPageContext& ctx, std::string_view key) {
  const bool forced_off = overlays_forced_off(ctx, key);
  auto build = [&] {
    // The change key is computed from the final text, after the overlays were forced, so switching
    // a TV off can wake its waiting request.
    auto state = std::make_shared<TvState>();
    state->body = build_body(ctx, forced_off);
    state->key = change_key(state->body);
    return state;
  };
  if (!ctx.cache) return build();
  if (auto cached = ctx.cache->fresh(forced_off, ctx.store->clock.now())) return cached;
  // There is one build lock per text, so building one does not hold up TVs that need the other.
  std::lock_guard building(ctx.cache->build_lock(forced_off));
  // Another TV may have built it while this one waited.
  const tv::Instant now = ctx.store->clock.now();
  if (auto cached = ctx.cache->fresh(forced_off, now)) return cached;
  auto state = build();
  // `now` dates from before the build, so build time counts towards the age: after a build of 5 ms
  // the entry serves for about 15 ms more.
  ctx.cache->put(forced_off, now, state);
  return state;
}

void reply_state(const TvPageContext& ctx, lan_page::Connection& conn, std::string_view key,
                 std::string_view last_state) {
  const tv::StoreClock& clock = ctx.store->clock;
  const tv::Instant start = clock.now();
  for (;;) {
    // The shared pointer keeps the document alive while `body` refers to it, even if the cache
    // replaces its entry. The overlay switch is read anew on each pass.
    std::shared_ptr<const TvState> current = current_state(ctx, key);
    const std::string& body = current->body;
    if (current->key != last_state) {
      conn.set_no_delay();
      std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nX-State: " + current->key +
                         "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
      conn.write_reply(head, body);
      break;
    }
    // Tested after the comparison, so a change found on the last pass is still sent as 200. An
    // empty or outdated `last_state` is answered on the first pass without waiting.
    if (clock.now() - start >= 1s) {
      conn.write_all(kNoChange);
      break;
    }
    clock.sleep(20ms);
  }
  conn.close();
}

std::unique_ptr<lan_page::Connection> route(const lan_page::LanRequest& req, std::unique_ptr<lan_page::Connection> conn,
                                            const TvPageContext& ctx, const AssetReply& asset) {
  const std::string& path = req.path;
  if (path == "/tv" || path == "/tv.json" || path == "/tv/forget") {
    const std::string key = lan_page::query_value(req.query, "t");
    if (!tv::is_connected(*ctx.store, key)) {
      // A browser that opens the page without a pairing gets a page that says what to do; the TV's own requests keep
      // their plain answer.
      if (path == "/tv") {
        const std::string lang = ctx.settings->with([](const config::Config& c) { return page_lang(c); });
        lan_page::reply(*conn, "403 Forbidden", "text/html; charset=utf-8", unpaired_page(lang));
      } else {
        not_connected(*conn);
      }
      return nullptr;
    }
    if (path == "/tv") {
      tv::mark_seen(*ctx.store, key);
      asset(*conn, needs_legacy_page(req.user_agent) ? "legacy/tv.html" : "tv.html");
    } else if (path == "/tv.json") {
      // Marked before the wait, which lasts about a second at most, so a TV that keeps asking
      // stays within the 6 seconds list_view allows.
      tv::mark_seen(*ctx.store, key);
      reply_state(ctx, *conn, key, lan_page::query_value(req.query, "h"));
    } else {
      // Removes entries from the paired list only, so the device key stays connected. The answer
      // is "ok" whether or not an entry went.
      tv::forget_token(*ctx.store, key);
      lan_page::reply(*conn, "200 OK", "text/plain", "ok");
    }
    return nullptr;
  }
  // With another method or without the header, the request falls through and the connection goes
  // back to the caller.
  if (path == "/qrv-tv/offer" && req.method == "POST" && req.tv_header) {
    tv::OfferAnswer a = tv::handle_offer(*ctx.store, req.body);
    lan_page::reply(*conn, status_line(a.status), "application/json", a.body);
    return nullptr;
  }
  // No key is asked for here, because the page shown to an unpaired browser loads these scripts.
  if (path == "/legacy/common.js" || path == "/legacy/polyfills.js" || is_legacy_i18n_path(path)) {
    // Asset names have no leading slash: "/legacy/common.js" becomes "legacy/common.js".
    asset(*conn, path.substr(1));
    return nullptr;
  }
  return conn;
}

}  // namespace tv_server
