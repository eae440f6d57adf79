// The LAN page server as the program runs it: the TV page's routes first, then the real snapshot, page options, timing
// report and embedded assets behind the LAN page's routes.
#pragma once

#include <memory>

#include "app/app_state.h"
#include "lan_page/routes/context.h"

namespace app {

// The routes' context over the program's shared state.
lan_page::LanPageContext lan_page_context(const AppState& state, std::shared_ptr<capture::EventSink> sink);

// Reads the paired TVs from the data folder's tvs.json into the capture state's store (once, at the start, before the
// server or any command can ask for them).
void load_paired_tvs(const AppState& state);

// The server thread's body (started once by the set-up hook; never returns).
void run_lan_server(const AppState& state, std::shared_ptr<capture::EventSink> sink);

}  // namespace app
