/*
 * Builds the LAN page server out of the program's shared state and runs it on the calling thread.
 * lan_page_context fills the context that the LAN page's routes read, and run_lan_server puts the
 * TV route and then the LAN route into one list, which handle_connection gets with each
 * connection. The contexts hold plain pointers into the state, so the route closures also carry
 * the owners of what they point at.
 */
#include "app/lan_wiring.h"

#include <utility>
#include <vector>

#include "app/page_host.h"
#include "app/snapshot_commands.h"
#include "engine/perf.h"
#include "lan_page/lan_server.h"
#include "lan_page/routes/live_answers.h"
#include "lan_page/routes/route.h"
#include "folders/folders.h"
#include "obs_page/server.h"
#include "pagescript/switches.h"
#include "tv/store.h"
#include "tv_server/route.h"

namespace app {

lan_page::LanPageContext lan_page_context(const AppState& state, std::shared_ptr<capture::EventSink> sink) {
  const AppPaths paths = app_paths();
  lan_page::LanPageContext ctx;
  ctx.paths = {paths.data, paths.translation_db, paths.config};
  ctx.settings = state.config.get();
  ctx.shared = state.capture->shared;
  // A plain pointer, and the sink parameter ends with this function: the caller must keep its own
  // reference as long as it uses the context. run_lan_server does so by capturing sink next to ctx
  // in the LAN route.
  ctx.events = sink.get();
  // Captures a copy of the whole state, which also keeps alive the config that ctx.settings points
  // at.
  ctx.take_snapshot = [state] { return take_snapshot_now(state, SnapshotEnv{state.snapshots}); };
  ctx.page_options = [](std::string_view game, const std::filesystem::path& folder) {
    return pagescript::cached_options(game, folder);
  };
  ctx.perf_report = [engine = state.engine] { return perf::report(engine->perf); };
  ctx.run_stamp = state.run_stamp;
  ctx.answers = std::make_shared<lan_page::LiveAnswers>();
  return ctx;
}

void load_paired_tvs(const AppState& state) { tv::load_list(state.capture->tvs, app_paths().data / "tvs.json"); }

void run_lan_server(const AppState& state, std::shared_ptr<capture::EventSink> sink) {
  // Everything the connection threads share lives as long as the process: this thread never returns.
  auto ctx = std::make_shared<const lan_page::LanPageContext>(lan_page_context(state, sink));
  auto host = std::make_shared<const ShellPageHost>();
  auto routes = std::make_shared<std::vector<lan_page::Route>>();
  // The TV page's routes are offered every request first.
  auto tv_cache = std::make_shared<tv_server::StateCache>();
  const tv_server::TvPageContext tv_ctx{state.config.get(), state.capture->shared.get(), &state.capture->tvs,
                                        state.run_stamp.get(), tv_cache.get()};
  // tv_ctx holds nothing but plain pointers. keep, stamp and tv_cache are not used in the body;
  // they are captured to own the capture state, the run stamp and the cache behind those pointers,
  // so dropping one as unused could leave a pointer dangling.
  routes->push_back([tv_ctx, host, keep = state.capture, stamp = state.run_stamp, tv_cache](
                        const lan_page::LanRequest& req, std::unique_ptr<lan_page::Connection> conn) {
    return tv_server::route(req, std::move(conn), tv_ctx, [host](lan_page::Connection& c, std::string_view name) {
      obs_page::reply_asset(*host, c, name);
    });
  });
  routes->push_back([ctx, host, sink](const lan_page::LanRequest& req, std::unique_ptr<lan_page::Connection> conn) {
    return lan_page::route(*ctx, req, std::move(conn), [host](lan_page::Connection& c, std::string_view name) {
      obs_page::reply_asset(*host, c, name);
    });
  });
  static lan_page::ServerContext server;  // the LAN connections' count, one for the process
  lan_page::run_server(*state.config, state.capture->shared->live, *state.lan_server, server,
                       [routes](std::unique_ptr<lan_page::Connection> conn) {
                         lan_page::handle_connection(std::move(conn), *routes);
                       });
}

}  // namespace app
