/*
 * Builds the JSON text for the LAN page: the translated lines newer than a given id, a few flags
 * and, only while LAN control is on, the choices the page offers. live_document copies each part
 * from its own source and turns the whole into text at the end, outside the settings lock. The
 * option lookup can be slow, so it runs between two reads of the settings, and the second read
 * decides whether its result still applies.
 */
#include "lan_routes/documents.h"

#include <utility>

#include "config/access.h"
#include "json/writer.h"
#include "memory/langs.h"
#include "pagescript/switches.h"

namespace lan_page {

json::Value option_entries(const std::vector<pagescript::OptionInfo>& options, const config::Config& c) {
  json::Array out;
  for (const auto& o : options) {
    out.push_back(json::Object{
        {"id", o.id}, {"name", o.name}, {"on", pagescript::option_state(options, c.profile_opts.more, o.id)}});
  }
  return out;
}

// Reads `c` throughout, so live_document calls it inside the settings lock, with options that were
// looked up before.
json::Value control_view(const config::Config& c, const std::vector<pagescript::OptionInfo>& options) {
  json::Array areas;
  for (const auto& a : c.areas) areas.push_back(json::Object{{"id", a.id}, {"name", a.name}, {"on", a.enabled}});
  json::Array langs;
  for (const auto& l : translate::languages()) {
    langs.push_back(json::Object{
        {"code", std::string(l.code)}, {"name", std::string(l.english_name)}, {"native", std::string(l.native_name)}});
  }
  return json::Object{{"areas", std::move(areas)},
                      {"lang", c.target_lang},
                      {"langs", std::move(langs)},
                      {"live", c.live_translations},
                      {"overlays", c.overlays_enabled},
                      {"pages", option_entries(options, c)}};
}

namespace {

// A record without an integer id gives nullopt, so the scan below passes over it instead of
// stopping.
std::optional<std::uint64_t> record_id(const json::Value& v) {
  const json::Value* id = v.find("id");
  if (!id || !id->is_integer()) return std::nullopt;
  return id->as_u64();
}

}  // namespace

std::optional<std::size_t> next_item_after_id(const std::deque<json::Value>& ring, std::size_t from,
                                              std::uint64_t after) {
  for (std::size_t i = from; i < ring.size(); ++i) {
    auto id = record_id(ring[i]);
    if (id && *id > after) return i;
  }
  return std::nullopt;
}

// Each search starts one past the last hit, so no record comes twice. With ids 3, 5, 8 and `after`
// 3 it finds indexes 1 and 2; the search from 3, the ring's size, finds nothing and ends the loop.
json::Array items_after_id(const std::deque<json::Value>& ring, std::uint64_t after) {
  json::Array out;
  for (auto i = next_item_after_id(ring, 0, after); i; i = next_item_after_id(ring, *i + 1, after)) {
    out.push_back(ring[*i]);
  }
  return out;
}

std::vector<pagescript::OptionInfo> active_options(const LanPageContext& ctx, std::string& game) {
  // The lookup may load a page script for seconds: it runs outside the settings lock, and again if the active game
  // changed meanwhile.
  game = ctx.settings->with([](const config::Config& c) { return config::active_game(c); });
  for (int tries = 0; tries < 3; ++tries) {
    auto options = ctx.page_options ? ctx.page_options(game, ctx.paths.data_dir) : std::vector<pagescript::OptionInfo>{};
    std::string now = ctx.settings->with([](const config::Config& c) { return config::active_game(c); });
    if (now == game) return options;
    game = std::move(now);
  }
  // The game changed during all three lookups: this last one is for the newest game seen and is
  // not checked again here. `game` still tells the caller which game the list belongs to.
  return ctx.page_options ? ctx.page_options(game, ctx.paths.data_dir) : std::vector<pagescript::OptionInfo>{};
}

std::string live_document(const LanPageContext& ctx, std::uint64_t after) {
  json::Array lines = ctx.shared->live.ring.with([&](const auto& ring) { return items_after_id(ring, after); });
  bool live = !ctx.shared->live.off.load(std::memory_order_relaxed);

  // Read first, so that no options are looked up while control is off.
  bool control_on = ctx.settings->with([](const config::Config& c) { return c.lan_control; });
  std::string game;
  std::vector<pagescript::OptionInfo> options;
  if (control_on) options = active_options(ctx, game);
  bool snap = false;
  std::string ui;
  json::Value control;
  // lan_control is read again because it may have changed during the lookup; when it is off now,
  // `control` stays a default value.
  ctx.settings->with([&](const config::Config& c) {
    snap = c.snap_lan;
    ui = c.ui_lang;
    if (c.lan_control) {
      // The options of another game than the one looked up count as none rather than another game's.
      control = control_view(c, config::active_game(c) == game ? options : std::vector<pagescript::OptionInfo>{});
    }
  });
  std::uint64_t run = ctx.run_stamp ? ctx.run_stamp->value() : 0;
  json::Value lang = ctx.shared->language.get();
  json::Value perf = ctx.perf_report ? ctx.perf_report() : json::Value();
  return json::to_string(json::Object{{"control", std::move(control)},
                                      {"lang", std::move(lang)},
                                      {"lines", std::move(lines)},
                                      {"live", live},
                                      {"perf", std::move(perf)},
                                      {"run", run},
                                      {"snap", snap},
                                      {"ui", std::move(ui)}});
}

}  // namespace lan_page
