/*
 * Fetches layout documents by HTTP with entity tags and reads stored copies back from a folder. An
 * id yields a key, a file name and a URL; the key finds the layout's tag in State. offered_tag
 * gives the tag to send, get_if_changed returns a new body with its bare tag, and stored_layout
 * joins the file with the recorded tag. Writing the layout file is not done here.
 */
#include "content_sync/layouts.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "content_sync/file_bytes.h"
#include "content_sync/packs.h"
#include "json/reader.h"

namespace content_sync {

namespace fs = std::filesystem;

namespace {
// A stored layout larger than this is not read back (the service's documents are far smaller).
constexpr std::uint64_t kMaxLayoutBytes = 64ull << 20;
}  // namespace

// A value with a byte outside printable ASCII and tab counts as absent. The pointer belongs to the
// response.
const std::string* visible_header(const http::Response& response, std::string_view name) {
  const std::string* v = response.header(name);
  if (v == nullptr) return nullptr;
  for (const unsigned char c : *v) {
    if ((c < 0x20 || c > 0x7E) && c != '\t') return nullptr;
  }
  return v;
}

// Turns W/"12" into 12. Tags are kept bare because get_if_changed puts the quotes back on when
// sending.
std::string strip_entity_tag(std::string_view v) {
  while (v.starts_with("W/")) v.remove_prefix(2);
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  return std::string(v);
}

std::optional<Changed> get_if_changed(http::Client& client, const std::string& url,
                                      const std::optional<std::string>& tag) {
  http::Request req;
  req.url = url;
  if (tag) req.headers.push_back({"If-None-Match", "\"" + *tag + "\""});
  auto answer = client.send(req);
  if (!answer) return std::nullopt;
  const http::Response& r = *answer;
  // A 304 answer ends here too, so "not changed" and a failed request look the same to the caller.
  if (r.status < 200 || r.status > 299) return std::nullopt;
  const std::string* etag = visible_header(r, "ETag");
  // Without a usable tag the body is dropped, even after a successful answer.
  if (etag == nullptr || !r.body_read) return std::nullopt;
  return Changed{r.body, strip_entity_tag(*etag)};
}

// The document's own number wins. If it is missing, not unsigned or above 4294967295, the tag is
// tried: "+7" gives 7, while "abc" or 4294967296 gives 0.
std::uint32_t layout_version(const json::Value& document, std::string_view tag) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (const json::Value* v = document.is_object() ? document.find("version") : nullptr) {
    if (v->is_u64() && v->get_u64() <= kMax) return static_cast<std::uint32_t>(v->get_u64());
  }
  if (tag.starts_with('+')) tag.remove_prefix(1);
  if (tag.empty()) return 0;
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), n);
  if (ec != std::errc() || end != tag.data() + tag.size()) return 0;
  return n;
}

// A bare file name has an empty parent, which is still a value; an empty path or a root gives
// nothing.
std::optional<fs::path> parent_dir(const fs::path& path) {
  if (path.empty() || path == path.root_path()) return std::nullopt;
  return path.parent_path();
}

bool layout_id_ok(std::string_view id) { return safe_file_token(id); }

std::string layout_key(std::string_view id) { return "layout/" + std::string(id); }

std::optional<fs::path> layout_file(const fs::path& folder, std::string_view id) {
  // The id becomes part of a file name, so it is checked before the path is built.
  if (!layout_id_ok(id)) return std::nullopt;
  return folder / ("layout-" + std::string(id) + ".json");
}

std::optional<std::string> layout_url(std::string_view base, std::string_view id) {
  if (!layout_id_ok(id)) return std::nullopt;
  // The base is joined as it stands, so it should not end in a slash.
  return std::string(base) + "/v1/" + layout_key(id);
}

std::optional<std::string> offered_tag(const State& state, const fs::path& folder, std::string_view id) {
  const auto file = layout_file(folder, id);
  if (!file) return std::nullopt;
  const auto entry = state.versions.find(layout_key(id));
  if (entry == state.versions.end()) return std::nullopt;
  std::error_code ec;
  // A tag is offered only while the file exists; otherwise a "not changed" answer would leave no
  // layout to use.
  if (!fs::exists(*file, ec)) return std::nullopt;
  return entry->second;
}

std::optional<StoredLayout> stored_layout(const State& state, const fs::path& folder, std::string_view id) {
  const auto file = layout_file(folder, id);
  if (!file) return std::nullopt;
  const auto entry = state.versions.find(layout_key(id));
  if (entry == state.versions.end()) return std::nullopt;
  const auto bytes = read_file_bytes(*file, kMaxLayoutBytes);
  if (!bytes) return std::nullopt;
  auto doc = json::parse(*bytes);
  if (!doc) return std::nullopt;
  StoredLayout out;
  // The version must be read before the next line moves the document away.
  out.version = layout_version(*doc, entry->second);
  out.document = std::move(*doc);
  return out;
}

fs::path state_file(const fs::path& folder) { return folder / "sync-state.json"; }

State load_folder_state(const fs::path& folder) { return load_state(state_file(folder)); }

// The result is discarded on purpose: a failed save is not reported to the caller.
void save_folder_state(const fs::path& folder, const State& state) { (void)save_state(state_file(folder), state); }

}  // namespace content_sync
