// The two documents the LAN page draws itself from: the live document ("/live.json") and the control document (what
// the page may switch, also the answer to every accepted change). Both are written afresh on every call (the
// languages' list, which never changes, only once); their keys come out sorted. The polls of a running server share
// their live documents through LiveAnswers (live_answers.h), which builds them from the pieces below.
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

// The live document's "lines" array for a poll with `after`, appended to `out`, when the last line id taken is `seq`:
// the ring is read only when `after` is below `seq`. Gives the id of the newest record the ring held (the last one
// with an id; 0 for none), or `seq` when the ring was not read.
std::uint64_t append_live_lines(std::string& out, const LanPageContext& ctx, std::uint64_t after, std::uint64_t seq);

// The live document's text around its "lines" array: `head` from the opening brace up to "lines": (the "control" and
// "lang" members), `tail` from the comma after the array to the closing brace ("live" as given, "perf", "run", "snap"
// and "ui"). Takes the settings lock, the language slot's and the timing report's one after another.
struct LiveParts {
  std::string head;
  std::string tail;
};
LiveParts live_parts(const LanPageContext& ctx, bool live);

}  // namespace lan_page
