// The content sync's download state, the file sync-state.json: the entity tag of the last download of each content
// path. (The namespace is content_sync: a namespace "sync" would clash with POSIX sync() from <unistd.h>.)
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "json/record.h"

namespace content_sync {

struct State {
  // content path ("layout/games", "layout/{game}") -> entity tag without "W/" and quotes
  std::map<std::string, std::string> versions;
  bool operator==(const State&) const = default;
};

const json::Record<State>& json_record(const State*);

// The whole text of sync-state.json (white space may surround the record).
json::Result<State> state_from_text(std::string_view text);
json::Result<State> read_state(json::Reader& r);

// The file's state; a missing file, text that is not UTF-8 or not a state gives the empty state.
State load_state(const std::filesystem::path& file);
// "{\n  \"versions\": {...}\n}" without a line feed at the end.
std::string state_to_text(const State& s);
// Saves atomically; the error is the caller's to report or drop.
std::error_code save_state(const std::filesystem::path& file, const State& s);

}  // namespace content_sync
