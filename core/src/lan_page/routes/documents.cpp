#include "lan_page/routes/documents.h"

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

namespace {

// The languages' entries never change while the program runs: their text is made once.
const std::string& languages_text() {
  static const std::string text = [] {
    json::Array langs;
    for (const auto& l : translate::languages()) {
      langs.push_back(json::Object{
          {"code", std::string(l.code)}, {"name", std::string(l.english_name)}, {"native", std::string(l.native_name)}});
    }
    return json::to_string(json::Value(std::move(langs)));
  }();
  return text;
}

// Appends `"key":` after a separator unless it is the object's first member.
void put_key(std::string& out, std::string_view key, bool first = false) {
  if (!first) out.push_back(',');
  json::append_string(out, key);
  out.push_back(':');
}

}  // namespace

void append_control_view(std::string& out, const config::Config& c, const std::vector<pagescript::OptionInfo>& options) {
  json::Array areas;
  for (const auto& a : c.areas) areas.push_back(json::Object{{"id", a.id}, {"name", a.name}, {"on", a.enabled}});
  // The members in the order of their keys, as the writer puts an object's.
  out.push_back('{');
  put_key(out, "areas", true);
  json::write_compact(out, json::Value(std::move(areas)));
  put_key(out, "lang");
  json::write_compact(out, json::Value(c.target_lang));
  put_key(out, "langs");
  out.append(languages_text());
  put_key(out, "live");
  json::write_compact(out, json::Value(c.live_translations));
  put_key(out, "overlays");
  json::write_compact(out, json::Value(c.overlays_enabled));
  put_key(out, "pages");
  json::write_compact(out, option_entries(options, c));
  out.push_back('}');
}

std::string control_view(const config::Config& c, const std::vector<pagescript::OptionInfo>& options) {
  std::string out;
  append_control_view(out, c, options);
  return out;
}

namespace {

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
  return ctx.page_options ? ctx.page_options(game, ctx.paths.data_dir) : std::vector<pagescript::OptionInfo>{};
}

std::uint64_t append_live_lines(std::string& out, const LanPageContext& ctx, std::uint64_t after,
                                std::uint64_t seq) {
  // The lines are written member by member rather than copied first: a poll copies no record. A poll costs what it
  // returns: one that has every line already (the common poll) does not look at the ring at all, and the others read
  // only its newest records. The records are written under the ring's lock, as they were copied before.
  out.push_back('[');
  std::uint64_t newest = seq;
  if (after < seq) {
    ctx.shared->live.ring.with([&](const std::deque<json::Value>& ring) {
      newest = 0;
      for (std::size_t i = ring.size(); i > 0 && newest == 0; --i) newest = record_id(ring[i - 1]).value_or(0);
      // The ring is in the order of its ids: the records after `after` are its tail.
      std::size_t from = ring.size();
      while (from > 0) {
        std::optional<std::uint64_t> id = record_id(ring[from - 1]);
        if (id && *id <= after) break;
        --from;
      }
      bool first = true;
      for (auto i = next_item_after_id(ring, from, after); i; i = next_item_after_id(ring, *i + 1, after)) {
        if (!first) out.push_back(',');
        first = false;
        json::write_compact(out, ring[*i]);
      }
    });
  }
  out.push_back(']');
  return newest;
}

LiveParts live_parts(const LanPageContext& ctx, bool live) {
  bool control_on = ctx.settings->with([](const config::Config& c) { return c.lan_control; });
  std::string game;
  std::vector<pagescript::OptionInfo> options;
  if (control_on) options = active_options(ctx, game);
  bool snap = false;
  std::string ui;
  LiveParts parts;
  std::string& head = parts.head;
  head.reserve(2048);
  head.push_back('{');
  put_key(head, "control", true);
  ctx.settings->with([&](const config::Config& c) {
    snap = c.snap_lan;
    ui = c.ui_lang;
    if (c.lan_control) {
      // The options of another game than the one looked up count as none rather than another game's.
      append_control_view(head, c, config::active_game(c) == game ? options : std::vector<pagescript::OptionInfo>{});
    } else {
      head.append("null");
    }
  });
  std::uint64_t run = ctx.run_stamp ? ctx.run_stamp->value() : 0;
  json::Value lang = ctx.shared->language.get();
  json::Value perf = ctx.perf_report ? ctx.perf_report() : json::Value();

  put_key(head, "lang");
  json::write_compact(head, lang);
  put_key(head, "lines");
  std::string& tail = parts.tail;
  put_key(tail, "live");
  json::write_compact(tail, json::Value(live));
  put_key(tail, "perf");
  json::write_compact(tail, perf);
  put_key(tail, "run");
  json::write_compact(tail, json::Value(run));
  put_key(tail, "snap");
  json::write_compact(tail, json::Value(snap));
  put_key(tail, "ui");
  json::write_compact(tail, json::Value(std::move(ui)));
  tail.push_back('}');
  return parts;
}

std::string live_document(const LanPageContext& ctx, std::uint64_t after) {
  std::string lines;
  append_live_lines(lines, ctx, after, ctx.shared->live.seq.load(std::memory_order_acquire));
  const LiveParts parts = live_parts(ctx, !ctx.shared->live.off.load(std::memory_order_relaxed));
  std::string out;
  out.reserve(parts.head.size() + lines.size() + parts.tail.size());
  out.append(parts.head).append(lines).append(parts.tail);
  return out;
}

}  // namespace lan_page
