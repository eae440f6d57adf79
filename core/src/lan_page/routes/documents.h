// The two documents the LAN page draws itself from: the live document ("/live.json") and the control document (what
// the page may switch, also the answer to every accepted change). Both are written afresh on every request (the
// languages' list, which never changes, only once); their keys come out sorted.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "config/types.h"
#include "json/value.h"
#include "lan_page/routes/context.h"
#include "pagescript/records.h"

namespace lan_page {

// The "pages" array: {"id", "name", "on"} per option, "on" from the profile's switch map with inheritance.
json::Value option_entries(const std::vector<pagescript::OptionInfo>& options, const config::Config& c);

// The control document's compact JSON text from the settings and the active game's options (looked up by the caller).
std::string control_view(const config::Config& c, const std::vector<pagescript::OptionInfo>& options);
// The same text appended to `out`.
void append_control_view(std::string& out, const config::Config& c, const std::vector<pagescript::OptionInfo>& options);

// The index after `from` of the next record whose "id" is an unsigned integer above `after`; nothing past the end.
std::optional<std::size_t> next_item_after_id(const std::deque<json::Value>& ring, std::size_t from, std::uint64_t after);
// Copies of those records, oldest first.
json::Array items_after_id(const std::deque<json::Value>& ring, std::uint64_t after);

// The page options of the game that is active now, looked up without holding the settings lock.
std::vector<pagescript::OptionInfo> active_options(const LanPageContext& ctx, std::string& game);

// The live document's compact JSON text for a poll with `after`.
std::string live_document(const LanPageContext& ctx, std::uint64_t after);

}  // namespace lan_page
