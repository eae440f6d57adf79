#pragma once
// The layout documents of the maker's service fetched only when they changed: the conditional GET, the stored files
// "layout-{id}.json" beside the state's entity tags, and the version number of a document.
//
//   content_sync::State state = content_sync::load_folder_state(data);
//   const auto known = content_sync::offered_tag(state, data, "games");        // a tag only while its file exists
//   if (auto got = content_sync::get_if_changed(client, url, known)) { ...store got->body, keep got->tag... }
//   content_sync::save_folder_state(data, state);

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "content_sync/state.h"
#include "http/client.h"
#include "json/value.h"

namespace content_sync {

// A changed document: the body as sent, and its entity tag without "W/" and quotes (possibly empty).
struct Changed {
  std::string body;
  std::string tag;
};

// GET `url`, with If-None-Match: "{tag}" when a tag is given. Nothing for a request without an answer, a status
// outside 200..299 (304 included), an answer without an ETag or with one holding a byte outside 0x20..0x7E other
// than tab, and a body that was not read whole.
std::optional<Changed> get_if_changed(http::Client& client, const std::string& url,
                                      const std::optional<std::string>& tag);

// The first header of that name when its value is visible ASCII and tabs only; else null.
const std::string* visible_header(const http::Response& response, std::string_view name);
// The entity tag as kept: every leading "W/" removed, then every double quote at either end.
std::string strip_entity_tag(std::string_view value);

// The document's "version" when it is an integer of 0..4294967295; else the tag read as an unsigned decimal number
// of 32 bits (an optional "+", then digits only); else 0.
std::uint32_t layout_version(const json::Value& document, std::string_view tag);

// The path without its last component; none for an empty path or one that is only a root. A bare file name gives
// an empty path.
std::optional<std::filesystem::path> parent_dir(const std::filesystem::path& path);

// The id "games" of the game list, which files and keys the same way as a game.
inline constexpr std::string_view kGamesId = "games";

// Whether a game id may form a layout file name or address: 1 to 64 of [A-Za-z0-9_-].
bool layout_id_ok(std::string_view id);
// "layout/{id}": the document's entry in the state's versions.
std::string layout_key(std::string_view id);
// "{folder}/layout-{id}.json"; none for an id that fails layout_id_ok.
std::optional<std::filesystem::path> layout_file(const std::filesystem::path& folder, std::string_view id);
// "{base}/v1/layout/{id}"; none for an id that fails layout_id_ok.
std::optional<std::string> layout_url(std::string_view base, std::string_view id);

// The tag to offer for the stored document of `id`: its versions entry while the file exists, else none.
std::optional<std::string> offered_tag(const State& state, const std::filesystem::path& folder, std::string_view id);

// The stored document of `id` and its version, when the state knows the file (a versions entry), the file reads
// and its text is JSON; none otherwise.
struct StoredLayout {
  json::Value document;
  std::uint32_t version = 0;
};
std::optional<StoredLayout> stored_layout(const State& state, const std::filesystem::path& folder, std::string_view id);

// "{folder}/sync-state.json".
std::filesystem::path state_file(const std::filesystem::path& folder);
// load_state and save_state of the data folder's sync-state.json (a failed save is dropped).
State load_folder_state(const std::filesystem::path& folder);
void save_folder_state(const std::filesystem::path& folder, const State& state);

}  // namespace content_sync
