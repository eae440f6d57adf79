/*
 * Connects the content-sync work to the rest of the program through shared state. The two commands
 * never download anything themselves: one reads the counters and texts in sync->pack, the other
 * sets request flags there, and the detached thread started by start_content_sync gets the same
 * content-sync object. Two helpers adapt the translation context and the background flags to the
 * forms that other modules take.
 */
#include "app/pack_commands.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "account/site.h"
#include "content_sync/packs.h"
#include "content_sync/run/run.h"
#include "http/client.h"
#include "json/value.h"
#include "folders/folders.h"

namespace app {

// The base address is asked for on every call of service_base, so a later change in the
// translation context is seen. client_options is read once, here. Both closures share ownership of
// the context, so the link may outlive the caller's pointer.
content_sync::ServiceLink content_sync_link(const std::shared_ptr<translate::Context>& translation) {
  content_sync::ServiceLink link;
  link.service_base = [translation] { return std::string(translation->service_base()); };
  link.recheck_service_soon = [translation] { translation->recheck_service_soon(); };
  link.client_options = translation->client_options();
  return link;
}

translate::ContextOptions translation_options(const std::shared_ptr<BackgroundFlags>& flags) {
  translate::ContextOptions o;
  // The aliasing constructor: the result points at the one flag inside flags but shares ownership
  // of the whole object, so the flag stays valid while the options hold it.
  o.login_rejected = std::shared_ptr<std::atomic<bool>>(flags, &flags->check_account_now);
  return o;
}

namespace {

// The size of a file, 0 when it cannot be inspected.
std::uint64_t size_or_zero(const std::filesystem::path& file) {
  // With an error code file_size does not throw, but returns the largest value of its type on
  // failure. Without the check below, a pack that is not downloaded yet would add that huge number
  // to the sum; with it, one file of 5000 bytes and one absent file give 5000.
  std::error_code ec;
  const auto n = std::filesystem::file_size(file, ec);
  return ec ? 0 : static_cast<std::uint64_t>(n);
}

}  // namespace

void bind_pack_commands(Bindings& b, const AppState& state, std::filesystem::path data_folder) {
  b["tesmir_offline_status"] = [config = state.config, sync = state.content_sync, data_folder](shell::Call& c, Args&) {
    const content_sync::PackStatus& pack = sync->pack;
    json::Value r = json::Value::object();
    r["on"] = json::Value(config->with([](const config::Config& cfg) { return cfg.tesmir_offline; }));
    std::uint64_t bytes = 0;
    for (const content_sync::Pack p : {content_sync::Pack::qv, content_sync::Pack::main}) {
      bytes += size_or_zero(*content_sync::pack_file(p, data_folder, "gta6"));
    }
    // The fields from here on are separate atomic loads, not one snapshot: a download running
    // meanwhile can move got between two of them.
    r["bytes"] = json::Value::u64(bytes);
    r["version"] = json::Value::u64(pack.version.load());
    r["busy"] = json::Value(pack.busy.load());
    r["got"] = json::Value::u64(pack.got.load());
    r["total"] = json::Value::u64(pack.total.load());
    r["lines"] = json::Value::u64(pack.lines.load());
    r["err"] = json::Value(pack.err());
    r["err_detail"] = json::Value(pack.err_detail());
    r["checked"] = json::Value::u64(pack.checked.load());
    // false in a build without the pack service: the page words the source box for what the build has.
    r["service"] = json::Value(
        !content_sync::placeholder_service(sync->service.service_base ? sync->service.service_base() : std::string()));
    c.reply(r);
  };
  b["tesmir_pack_again"] = [sync = state.content_sync](shell::Call& c, Args&) {
    // again is set before now, so a thread that sees the new now also sees that the full fetch was
    // asked for. In the other order it could start on now alone.
    sync->pack.again.store(true);
    sync->pack.now.store(true);
    c.reply_null();
  };
}

namespace {

// The site of this build as the layout base; empty (no layout asked for while server_url is blank) when the build
// left its placeholder.
std::string layout_site() {
  std::string origin = tesmir::build_site().origin;
  const std::string host = http::url_host(origin);
  // Matches the whole host or its last label: "invalid" and "packs.invalid" give no site, while
  // "notinvalid" passes because the dot is part of the suffix.
  if (host.empty() || host == "invalid" || host.ends_with(".invalid")) return {};
  return origin;
}

}  // namespace

void start_content_sync(const AppState& state, std::shared_ptr<capture::EventSink> sink) {
  if (!state.memory) return;
  const AppPaths paths = app_paths();
  // Everything the thread needs is held by value or shared pointer, since it is detached and can
  // outlive the caller's state reference. The phrasebook pointer shares ownership of the
  // translation context that contains it.
  content_sync::RunContext sync{
      .events = std::move(sink),
      .settings = state.config,
      .memory = state.memory,
      .screen_words = state.screen_words,
      .phrasebook = std::shared_ptr<phrasebook::Phrasebook>(state.translation, &state.translation->phrasebook()),
      .sync = state.content_sync,
      .paths = {paths.data, paths.translation_db, paths.config},
      .site = layout_site(),
      .clock = {},
  };
  // std::thread throws std::system_error when no thread can be started. Caught here, that costs
  // the program its content sync and not its start.
  try {
    std::thread([sync = std::move(sync)] { content_sync::run(sync); }).detach();
  } catch (const std::system_error&) {
    std::fputs("[sync] the content-sync thread could not be started\n", stderr);
  }
}

}  // namespace app
