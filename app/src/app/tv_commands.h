// The paired TVs from the main window: the search for TVs on the local network (find_tvs) and pairing a TV with the
// code it shows (connect_tv), both tasks whose exchanges with the TVs run on the blocking pool; the list with each TV's live state (list_tvs), a TV switched on or off
// (set_tv_on) and a TV forgotten (remove_tv). The TVs live in the capture state's store (tvs.json).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"
#include "tv/search/search.h"

namespace app {

// The address connect_tv pairs with: trimmed, and a bare dotted IPv4 address given the TV's port 8792.
std::string tv_pair_address(std::string_view typed);

// The pairing outcome as the reply's text: the name (success) or "wrong_code", "too_many", "no_answer".
std::string pair_error_text(tv::PairResult r);

// What the TV commands reach outside the program; tests put fakes in their place.
struct TvPorts {
  // The PC's own address toward a peer (an IPv4 address with or without port, or any other text), or none.
  std::function<std::optional<std::string>(std::string_view peer)> own_address = [](std::string_view peer) {
    return lan_page::local_address_for(peer);
  };
  std::function<std::string()> pc_name = [] { return tv::pc_name(); };
  std::function<tv::PairOutcome(tv::TvStore&, std::string_view address, std::string_view code,
                                std::string_view pc_address, std::string_view pc_name)>
      pair = tv::pair;
  std::function<std::vector<tv::FoundTv>(tv::TvStore&)> find = [](tv::TvStore& store) { return tv::find_tvs(store); };
};

// find_tvs and connect_tv (tasks), list_tvs, set_tv_on and remove_tv; all main only.
void bind_tv_commands(Bindings& b, TaskBindings& t, const AppState& state, TvPorts ports = {});

}  // namespace app
