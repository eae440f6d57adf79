/*
 * Holds a bounded list of lines in memory, mirrors it in a JSON file and sends it off in batches.
 * note_line adds to the list, save merges in the file on its first call and writes later changes,
 * and upload begins with save so that lines from an earlier run are sent too. The list and its
 * `changed` flag are shared under seen.m, which is held for copies and edits but released during
 * file and network work.
 */
#include "content_sync/seen.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_set>

#include "config/atomic.h"
#include "content_sync/file_bytes.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text/text.h"

namespace content_sync {

std::vector<std::string> retain_seen(std::vector<std::string> seen, const std::vector<std::string>& sent) {
  const std::unordered_set<std::string_view> gone(sent.begin(), sent.end());
  std::erase_if(seen, [&](const std::string& line) { return gone.count(line) != 0; });
  return seen;
}

}  // namespace content_sync

namespace tesmir_seen {

namespace {

json::Value strings_value(const std::vector<std::string>& lines) {
  json::Array list;
  list.reserve(lines.size());
  for (const std::string& line : lines) list.emplace_back(line);
  return json::Value(std::move(list));
}

// Lines are oldest first, so the surplus is cut from the front: of 5002 lines the first two go.
void keep_newest(std::vector<std::string>& lines) {
  if (lines.size() > kMaxSeenLines) {
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - kMaxSeenLines));
  }
}

}  // namespace

std::optional<std::vector<std::string>> parse_seen_file(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::nullopt;
  const json::Array* list = doc->as_array();
  if (list == nullptr) return std::nullopt;
  std::vector<std::string> lines;
  lines.reserve(list->size());
  for (const json::Value& v : *list) {
    const std::string* s = v.as_string();
    // One element that is not a string rejects the whole file instead of being skipped.
    if (s == nullptr) return std::nullopt;
    lines.push_back(*s);
  }
  return lines;
}

std::string seen_file_text(const std::vector<std::string>& lines) { return json::to_string(strings_value(lines)); }

namespace {

// The file's lines; empty for a missing or unreadable file.
std::vector<std::string> read_seen_file(const std::filesystem::path& file) {
  const auto bytes = content_sync::read_file_bytes(file, 64ull << 20);
  if (!bytes) return {};
  return parse_seen_file(*bytes).value_or(std::vector<std::string>{});
}

}  // namespace

void note_line(SeenLines& seen, std::string_view text) {
  const std::string_view line = text::trim(text);
  // The limits count characters rather than bytes, so 400 Persian letters still fit although they
  // take 800 bytes in UTF-8.
  const std::size_t n = text::char_count(line);
  if (n < 2 || n > 400) return;
  base::MutexLock lock(seen.m);
  // A repeated line keeps its old position and leaves `changed` alone, so it causes no write.
  if (std::find(seen.lines.begin(), seen.lines.end(), line) != seen.lines.end()) return;
  seen.lines.emplace_back(line);
  keep_newest(seen.lines);
  seen.changed = true;
}

void save(SeenLines& seen, const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kSeenFile;
  if (!seen.loaded.exchange(true)) {
    std::vector<std::string> merged = read_seen_file(file);
    base::MutexLock lock(seen.m);
    std::unordered_set<std::string_view> held(merged.begin(), merged.end());
    std::vector<std::string> since_start;
    for (const std::string& line : seen.lines) {
      if (held.count(line) == 0) since_start.push_back(line);
    }
    // The set holds views into the strings of `merged`; the appends below may move those strings,
    // so the views are dropped first.
    held.clear();
    for (std::string& line : since_start) merged.push_back(std::move(line));
    keep_newest(merged);
    seen.lines = std::move(merged);
  }
  std::string text;
  {
    base::MutexLock lock(seen.m);
    if (!seen.changed) return;
    // Cleared together with taking the text, under one lock: a line noted during the write sets
    // the flag again and reaches the file with the next save.
    seen.changed = false;
    text = seen_file_text(seen.lines);
  }
  (void)config::write_atomic(file, text);
}

// With 1200 lines listed and none added meanwhile, the requests carry 500, 500 and 200 lines, and
// the fourth round finds the list empty and returns true.
bool upload(SeenLines& seen, const std::filesystem::path& folder, std::string_view key,
            const content_sync::ServiceLink& link) {
  save(seen, folder);
  const std::string_view trimmed = text::trim(key);
  if (trimmed.empty()) return false;
  auto client = http::Client::make(link.client_options);
  if (!client) return false;
  for (;;) {
    // The batch is a copy, so note_line can go on adding lines while the request is under way.
    std::vector<std::string> batch;
    {
      base::MutexLock lock(seen.m);
      const std::size_t n = std::min(seen.lines.size(), kUploadBatch);
      batch.assign(seen.lines.begin(), seen.lines.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (batch.empty()) return true;
    json::Object body{{"key", json::Value(std::string(trimmed))}, {"lines", strings_value(batch)},
                      {"p", json::Value(std::string("pc"))}};
    http::Request req;
    req.method = "POST";
    req.url = (link.service_base ? link.service_base() : std::string()) + "/offline-seen";
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = json::to_string(json::Value(std::move(body)));
    req.timeout = std::chrono::seconds(30);
    const auto answer = client->send(req);
    if (!answer || answer->status != 200) return false;
    {
      base::MutexLock lock(seen.m);
      // Removed by text and not by position, since note_line may have dropped lines from the front
      // during the request, and the first lines may no longer be the ones sent.
      seen.lines = content_sync::retain_seen(std::move(seen.lines), batch);
      seen.changed = true;
    }
    // Saved after each accepted batch, so a later failure or restart does not bring back lines
    // already accepted.
    save(seen, folder);
  }
}

}  // namespace tesmir_seen
