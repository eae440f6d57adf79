#include "content_sync/packs.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <system_error>

#include "config/atomic.h"
#include "content_sync/file_bytes.h"
#include "content_sync/gzip.h"
#include "content_sync/layouts.h"
#include "content_sync/reviewed.h"
#include "json/reader.h"
#include "text/text.h"

namespace content_sync {

namespace fs = std::filesystem;

PackStatus::PackStatus(std::shared_ptr<std::atomic<bool>> login_rejected)
    : login_rejected(*login_rejected),
      login_rejected_owner_(std::move(login_rejected)) {}

std::string PackStatus::err() const {
  base::MutexLock lock(err_mutex_);
  return err_;
}

std::string PackStatus::err_detail() const {
  base::MutexLock lock(err_mutex_);
  return err_detail_;
}

void PackStatus::set_err(std::string text, std::string detail) {
  base::MutexLock lock(err_mutex_);
  err_ = std::move(text);
  err_detail_ = std::move(detail);
}

bool placeholder_service(std::string_view base) {
  const std::string host = http::url_host(base);
  return host.empty() || host == "invalid" || host.ends_with(".invalid");
}

std::string PackStatus::unreadable() const {
  base::MutexLock lock(err_mutex_);
  return unreadable_;
}

void PackStatus::set_unreadable(std::string file_name) {
  base::MutexLock lock(err_mutex_);
  unreadable_ = std::move(file_name);
}

void set_pack_status(PackStatus& status, std::string text) { status.set_err(std::move(text)); }

bool safe_file_token(std::string_view token) {
  if (token.empty() || token.size() > 64) return false;
  return std::all_of(token.begin(), token.end(), [](char c) {
    return text::is_ascii_letter(static_cast<unsigned char>(c)) ||
           text::is_ascii_digit(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

namespace {

std::string_view pack_stem(Pack pack) { return pack == Pack::qv ? "tesmir-pack-qv-" : "tesmir-pack-"; }

std::optional<std::uint64_t> pack_lines_number(std::string_view v) {
  v = text::trim(v);
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::uint64_t unix_seconds(const base::Clock& clock) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(clock.wall().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// The client's failure text without the request's address or key, which the address carries.
std::string scrubbed(std::string text, const std::string& url, std::string_view key) {
  for (const std::string_view secret : {std::string_view(url), key}) {
    if (secret.empty()) continue;
    for (std::size_t at; (at = text.find(secret)) != std::string::npos;) text.replace(at, secret.size(), "…");
  }
  return text;
}

// The key as the pack address carries it (after "key=" up to the next "&"), for scrubbing.
std::string_view url_key(std::string_view url) {
  const std::size_t at = url.find("?key=");
  if (at == std::string_view::npos) return {};
  std::string_view key = url.substr(at + 5);
  return key.substr(0, key.find('&'));
}

void recheck(const ServiceLink& link) {
  if (link.recheck_service_soon) link.recheck_service_soon();
}

}  // namespace

std::string pack_url(Pack pack, std::string_view base, std::string_view key, std::string_view game) {
  std::string url(base);
  url += "/pack?key=";
  url += text::percent_encode(text::trim(key));
  url += "&game=";
  url += text::percent_encode(game);
  url += "&fmt=en";
  if (pack == Pack::qv) url += "&part=qv&all=1";
  return url;
}

std::string pack_version_key(Pack pack, std::string_view game) {
  return std::string(pack == Pack::qv ? "tesmir-pack-qv/" : "tesmir-pack/") + std::string(game);
}

std::optional<fs::path> pack_file(Pack pack, const fs::path& folder, std::string_view game) {
  if (!safe_file_token(game)) return std::nullopt;
  return folder / (std::string(pack_stem(pack)) + std::string(game) + ".bin");
}

namespace {

// The request of a pack: gzip accepted; the stored version offered (in the address and as If-None-Match) while the
// versions entry and the file exist and `again` is not set.
http::Request pack_request(const PackStatus& st, std::string url, const fs::path& file, const std::string& version_key,
                           const std::map<std::string, std::string>& versions) {
  http::Request req;
  req.headers.push_back({"Accept-Encoding", "gzip"});
  std::error_code ec;
  if (const auto held = versions.find(version_key);
      held != versions.end() && fs::exists(file, ec) && !st.again.load()) {
    url += "&have=" + text::percent_encode(held->second);
    req.headers.push_back({"If-None-Match", "\"" + held->second + "\""});
  }
  req.url = std::move(url);
  req.timeout = std::chrono::seconds(900);
  return req;
}

// The answer's status when it ends the download without a document (304, 403, any other outside 2xx): its message
// and flags set. False for a 2xx.
bool ended_by_status(SyncContext& sync, long status) {
  PackStatus& st = sync.pack;
  if (status == 502 || status == 504 || status >= 520) recheck(sync.service);
  if (status >= 200 && status <= 299) return false;
  if (status == 304) {
    st.set_err({});
  } else if (status == 403) {
    st.login_rejected.store(true);
    st.set_err(std::string(kRefusedKeyText));
  } else {
    st.set_err(std::string(kNoPackText));
  }
  return true;
}

// What the head of a 2xx answer says of its body (X-Pack-Lines goes into `lines`).
struct PackHead {
  bool gzipped = false;
  std::optional<std::string> etag;
  std::optional<std::uint64_t> length;
};

PackHead read_head(PackStatus& st, const http::Response& head) {
  PackHead h;
  const std::string* encoding = visible_header(head, "Content-Encoding");
  h.gzipped = encoding != nullptr && encoding->find("gzip") != std::string::npos;
  if (const std::string* v = visible_header(head, "ETag")) h.etag = strip_entity_tag(*v);
  if (const std::string* v = visible_header(head, "X-Pack-Lines")) {
    if (const auto n = pack_lines_number(*v)) st.lines.store(*n);
  }
  if (const std::string* v = visible_header(head, "Content-Length")) h.length = pack_lines_number(*v);
  return h;
}

// The pack document of a whole body: inflated when gzipped, and only when it reads as a pack.
std::optional<std::string> pack_document(std::string body, bool gzipped) {
  if (gzipped) {
    std::optional<std::string> plain = gunzip(body, kMaxPackBytes, 64 * 1024);
    if (!plain) return std::nullopt;
    body = std::move(*plain);
  }
  if (!parse_pack(body)) return std::nullopt;
  return body;
}

}  // namespace

bool fetch_pack(SyncContext& sync, http::Client& client, std::string url, const fs::path& file,
                const std::string& version_key, std::map<std::string, std::string>& versions) {
  PackStatus& st = sync.pack;
  const http::Request req = pack_request(st, std::move(url), file, version_key, versions);
  const bool qv = req.url.find("&part=qv") != std::string::npos;

  // The body into one buffer, the progress published per piece.
  std::string body;
  bool started = false;
  const auto sink = [&](std::span<const char> piece, std::uint64_t announced) -> base::Status {
    if (!started) {
      started = true;
      st.total.store(announced);
      st.got.store(0);
      st.busy.store(qv);
      body.reserve(static_cast<std::size_t>(std::min(announced, kMaxReserve)));
    }
    if (body.size() + piece.size() > kMaxPackBytes) return base::Error("the pack is too large");
    body.append(piece.data(), piece.size());
    st.got.fetch_add(piece.size());
    return {};
  };
  http::Response head;
  const base::Result<http::Response> answer = client.send_pieces(req, sink, &head);
  if (!answer && head.status == 0) {
    recheck(sync.service);
    st.set_err(std::string(kNoAnswerLine), scrubbed(answer.error().text(), req.url, url_key(req.url)));
    return false;
  }
  st.checked.store(unix_seconds(sync.service.clock));
  if (ended_by_status(sync, head.status)) return false;

  const PackHead h = read_head(st, head);
  if (!started) {  // an empty body: no piece came
    st.total.store(h.length.value_or(0));
    st.got.store(0);
  }
  st.busy.store(false);
  const std::uint64_t total = st.total.load();
  if (!answer || (total != 0 && body.size() < total)) {
    st.set_err(std::string(kCutShortText));
    return false;
  }
  const std::optional<std::string> doc = pack_document(std::move(body), h.gzipped);
  if (!doc) {
    st.set_err(std::string(kDamagedText));
    return false;
  }
  if (const std::error_code saved = config::write_atomic(file, *doc)) {
    st.set_err(std::string(kNotSavedText) + saved.message());
    return false;
  }
  st.set_err({});
  if (h.etag) versions[version_key] = *h.etag;
  return true;
}

namespace {

// One element of "lines", read in place: a list whose first two members are texts gives its reviewed entry (more
// members are read over); any other value is read over. False on a syntax error.
bool read_pack_line(json::Reader& r, std::string& en, std::vector<memory::Entry>& out) {
  if (r.peek() != '[') return r.skip_value();
  if (!r.enter()) return false;
  json::Reader::Seq seq;
  std::string ar;
  bool texts = true;
  int members = 0;
  for (int k; (k = r.next_element(seq)) != 0; ++members) {
    if (k < 0) return false;
    if (members < 2 && texts && r.peek() == '"') {
      if (!r.read_string(members == 0 ? en : ar)) return false;
    } else {
      if (members < 2) texts = false;
      if (!r.skip_value()) return false;
    }
  }
  if (!r.end_array()) return false;
  if (texts && members >= 2) {
    if (auto e = config::reviewed_pair(en, std::move(ar))) out.push_back(std::move(*e));
  }
  return true;
}

}  // namespace

std::optional<std::vector<memory::Entry>> parse_pack(std::string_view bytes) {
  // Read in one pass without building the document: the reader checks every part of it as json::parse would, and
  // a repeated "lines" counts with its last value, as in the parsed object.
  json::Reader r(bytes);
  if (r.peek() != '{' || !r.enter()) return std::nullopt;
  std::vector<memory::Entry> out;
  bool lines = false;  // the last "lines" so far is an array
  std::string en;      // scratch of the English texts
  json::Reader::Seq members;
  for (;;) {
    std::string_view key;
    const int k = r.next_key(members, key);
    if (k < 0) return std::nullopt;
    if (k == 0) break;
    const bool is_lines = key == "lines";
    if (!r.colon()) return std::nullopt;
    if (!is_lines) {
      if (!r.skip_value()) return std::nullopt;
      continue;
    }
    out.clear();
    lines = r.peek() == '[';
    if (!lines) {
      if (!r.skip_value()) return std::nullopt;
      continue;
    }
    if (!r.enter()) return std::nullopt;
    json::Reader::Seq seq;
    for (int e; (e = r.next_element(seq)) != 0;) {
      if (e < 0 || !read_pack_line(r, en, out)) return std::nullopt;
    }
    if (!r.end_array()) return std::nullopt;
  }
  if (!r.end_object() || !r.finish() || !lines) return std::nullopt;
  return out;
}

std::uint32_t pack_version(std::string_view bytes) {
  static constexpr std::string_view kMarker = "qv-all-v";
  const std::string_view head = bytes.substr(0, 80);
  const std::size_t at = head.find(kMarker);
  if (at == std::string_view::npos) return 0;
  std::uint64_t n = 0;
  bool digits = false;
  for (std::size_t i = at + kMarker.size();
       i < head.size() && text::is_ascii_digit(static_cast<unsigned char>(head[i])); ++i) {
    digits = true;
    n = n * 10 + static_cast<std::uint64_t>(head[i] - '0');
    if (n > UINT32_MAX) return 0;
  }
  return digits ? static_cast<std::uint32_t>(n) : 0;
}

namespace {

// A pack under its older ".json" name moves to the ".bin" name (unless that exists); the ".json" file goes.
void move_older_name(const fs::path& folder, Pack pack, std::string_view game) {
  const std::string stem = std::string(pack_stem(pack)) + std::string(game);
  const fs::path older = folder / (stem + ".json");
  std::error_code ec;
  if (!fs::exists(older, ec)) return;
  const fs::path current = folder / (stem + ".bin");
  if (!fs::exists(current, ec)) {
    if (const auto bytes = read_file_bytes(older, kMaxPackBytes)) (void)config::write_atomic(current, *bytes);
  }
  fs::remove(older, ec);
}

// Temporary files of interrupted ".json" pack saves.
void remove_json_leftovers(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<fs::path> doomed;
  for (const fs::directory_entry& entry : it) {
    // The raw bytes: replacing invalid UTF-8 would change only bytes above 0x7F, never the ASCII parts compared.
    const std::string name = entry.path().filename().string();
    if (name.starts_with("tesmir-pack-") && name.find(".json.") != std::string::npos && name.ends_with(".tmp")) {
      doomed.push_back(entry.path());
    }
  }
  for (const fs::path& p : doomed) fs::remove(p, ec);
}

}  // namespace

std::vector<memory::Entry> load_pack_lines(PackStatus& status, const fs::path& folder, std::string_view game) {
  if (!safe_file_token(game)) return {};
  move_older_name(folder, Pack::qv, game);
  move_older_name(folder, Pack::main, game);
  remove_json_leftovers(folder);

  std::vector<memory::Entry> parts[2];
  // A stored pack that cannot be read is left out, and named for the Translator tab.
  std::string unreadable;
  for (const Pack pack : {Pack::qv, Pack::main}) {
    const fs::path file = *pack_file(pack, folder, game);
    const auto bytes = read_file_bytes(file, kMaxPackBytes);
    if (!bytes) {
      std::error_code ec;
      if (fs::exists(file, ec) && unreadable.empty()) unreadable = file.filename().string();
      continue;
    }
    if (pack == Pack::qv) status.version.store(pack_version(*bytes));
    if (auto entries = parse_pack(*bytes)) {
      parts[pack == Pack::qv ? 0 : 1] = std::move(*entries);
    } else if (unreadable.empty()) {
      unreadable = file.filename().string();
    }
  }
  status.set_unreadable(std::move(unreadable));
  // An open-addressing table of positions in `merged` by key: no allocation per key. The list is sized once and a
  // replaced entry keeps its `en` (an equal text), so the keys the slots point at stay put.
  std::vector<memory::Entry> merged;
  merged.reserve(parts[0].size() + parts[1].size());
  std::size_t slots = 16;
  while (slots < 2 * merged.capacity()) slots *= 2;
  std::vector<std::uint32_t> position(slots, 0);  // 1 + the position; 0 for a free slot
  const std::hash<std::string_view> hash;
  for (std::vector<memory::Entry>& part : parts) {
    for (memory::Entry& e : part) {
      std::size_t at = hash(e.en) & (slots - 1);
      while (position[at] != 0 && merged[position[at] - 1].en != e.en) at = (at + 1) & (slots - 1);
      if (position[at] == 0) {
        merged.push_back(std::move(e));
        position[at] = static_cast<std::uint32_t>(merged.size());
      } else {
        memory::Entry& held = merged[position[at] - 1];
        held.ar = std::move(e.ar);
        held.source = std::move(e.source);
        held.n = e.n;
        held.alt = std::move(e.alt);
      }
    }
  }
  return merged;
}

}  // namespace content_sync
