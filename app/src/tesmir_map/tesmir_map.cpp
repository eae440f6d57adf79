/*
 * Answers the map page's requests from the page files, a disk cache and the maker's service, and
 * runs one background job at a time that fills the tile cache. serve_scheme picks the route;
 * "dl/start" launches run_download on a thread, whose workers draw tile numbers from a shared
 * counter and name them through TileWalk. Page requests and workers store answers through the same
 * fetch_and_store, as a ".tsm" file with the content or a ".none" marker for a tile the service
 * lacks. The job's fields in `download` are guarded by download_m, while `stop` and `got` are also
 * used outside it.
 */
#include "tesmir_map/tesmir_map.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "config/atomic.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text_routines/text_routines.h"
#include "web_assets/assets.h"

namespace tesmir_map {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kFailureLimit = 29;  // more failures in a row than this end a job
constexpr int kRetries429 = 4;
constexpr auto kMarkerLife = std::chrono::seconds(259200);  // three days

Answer refuse(std::uint16_t status, std::string type = "text/plain") { return Answer{status, std::move(type), {}}; }

struct PageEntry {
  std::string_view name, type;
};
// Names are compared whole, before the route prefixes are tried; the empty name and "index.html"
// are the same page.
constexpr PageEntry kPages[] = {
    {"", "text/html; charset=utf-8"},
    {"index.html", "text/html; charset=utf-8"},
    {"map.js", "application/javascript; charset=utf-8"},
    {"map.css", "text/css; charset=utf-8"},
    {"leaflet.esm.js", "application/javascript; charset=utf-8"},
    {"leaflet.css", "text/css; charset=utf-8"},
    {"fonts/BYekan.ttf", "font/ttf"},
};

// The id becomes part of a file name and of a folder name in the cache, so it may hold neither a
// slash nor a dot.
bool valid_map_id(std::string_view g) {
  if (g.size() < 2 || g.size() > 12) return false;
  return std::all_of(g.begin(), g.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// A name of the cache routes: at most 64 bytes of a-z 0-9 - . /, "f/", "i/" or "t/" first, no "..".
bool valid_file_name(std::string_view name) {
  // The lower bound also makes the two index reads on the next line valid.
  if (name.size() > 64 || name.size() < 2) return false;
  if ((name[0] != 'f' && name[0] != 'i' && name[0] != 't') || name[1] != '/') return false;
  // The name is joined to the cache folder and ".." would lead out of it; single dots, as in
  // "i/a.png", pass.
  if (name.find("..") != std::string_view::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/';
  });
}

fs::path cache_dir(const fs::path& data_dir) { return data_dir / "map-cache"; }

// A status that does not fit 16 bits becomes 0 instead of being cut to some other code.
std::uint16_t status_of(long s) { return s > 0 && s <= 0xffff ? static_cast<std::uint16_t>(s) : 0; }

// "n" of "dl/start": an unsigned decimal number with an optional leading "+"; anything else 0.
std::uint64_t parse_total(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return 0;
  return v;
}

bool exists_quiet(const fs::path& p) {
  // With an error code the test does not throw; a path that cannot be examined reads as absent.
  std::error_code ec;
  return fs::exists(p, ec);
}

fs::path with_suffix(const fs::path& cache, std::string_view name, std::string_view suffix) {
  // The suffix is added to the full name, so "i/a.png" is kept as "i/a.png.tsm" and differs from
  // "i/a.jpg.tsm". The name must be relative, since joining an absolute path would discard the
  // cache folder.
  std::string rel(name);
  rel += suffix;
  return cache / rel;
}

std::optional<std::string> read_file(const fs::path& p) {
  std::FILE* f = std::fopen(p.c_str(), "rbe");
  if (!f) return std::nullopt;
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // The error flag has to be read before fclose. A read that breaks off gives none, so a partial
  // file is not served as a whole one.
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) return std::nullopt;
  return out;
}

// The record "dl-{map}.json" as an object; a missing or unreadable record is an empty one.
json::Value read_record(const fs::path& data_dir, std::string_view map) {
  const auto text = read_file(cache_dir(data_dir) / ("dl-" + std::string(map) + ".json"));
  if (!text) return json::Object{};
  auto v = json::parse(*text);
  if (!v || !v->is_object()) return json::Object{};
  return std::move(*v);
}

std::uint64_t record_u64(const json::Value& rec, std::string_view key) {
  // A missing field or one of another type reads as 0, so a damaged record still gives a usable
  // answer.
  const json::Value* v = rec.find(key);
  return v && v->is_u64() ? *v->as_u64() : 0;
}

bool record_bool(const json::Value& rec, std::string_view key) {
  const json::Value* v = rec.find(key);
  return v && v->is_bool() && *v->as_bool();
}

Answer tick_route(MapServer& maps, std::string_view key, std::string_view query) {
  const std::string type = "application/json";
  if (key.empty()) return refuse(403, type);
  // The account key is added below, so a query that brings its own is refused; otherwise the
  // service would get two.
  if (query.find("key=") != std::string_view::npos) return refuse(400, type);
  http::Client client = http_client(maps);
  http::Request req;
  req.url = maps.options().service_base() + "/map/done?key=" + percent_encode(key) + "&" + std::string(query);
  req.timeout = maps.options().tick_timeout;
  auto r = client.send(req);
  if (!r) return refuse(503, type);  // the transport's error text may hold the address, so it goes nowhere
  // A body that was cut off is left out, but the status is still passed on.
  return Answer{status_of(r->status), type, r->body_read ? std::move(r->body) : std::string()};
}

Answer file_route(MapServer& maps, const fs::path& data_dir, std::string_view key, std::string_view name) {
  if (!valid_file_name(name)) return refuse(404);
  if (key.empty()) return refuse(403);
  std::string type = "application/json";
  // The prefix is tested before the ending, so ".png" matters just for names under "f/".
  if (name.starts_with("t/") || name.starts_with("i/")) type = "image/jpeg";
  else if (name.ends_with(".png")) type = "image/png";
  const fs::path cache = cache_dir(data_dir);
  const fs::path tsm = with_suffix(cache, name, ".tsm"), none = with_suffix(cache, name, ".none");

  if (name.starts_with("t/")) {
    std::error_code ec;
    const auto stamp = fs::last_write_time(none, ec);
    // No error means that a marker exists. While it is under three days old, or dated in the
    // future, the tile is refused without a request, even ahead of a cached copy; an older one is
    // removed so that the service is asked again.
    if (!ec) {
      const auto now = maps.now();
      if (stamp > now || now - stamp < kMarkerLife) return refuse(404);
      fs::remove(none, ec);
    }
  }
  std::optional<http::Client> client;
  // Names under "f/" are asked of the service first, with the short-lived request settings, and
  // the cache stands in when that fails. Names under "i/" and "t/" take the cached copy first and
  // use the network when there is none.
  if (name.starts_with("f/")) {
    client.emplace(http_client(maps));
    Fetched f = fetch_and_store(maps, *client, name, tsm, none, true);
    if (f.status == 200 && f.bytes) return Answer{200, type, std::move(*f.bytes)};
  }
  if (auto cached = read_file(tsm)) return Answer{200, type, std::move(*cached)};
  if (!client) client.emplace(http_client(maps));
  // Reached when nothing is cached. For an "f/" name this is a second attempt, now with
  // long_timeout.
  Fetched f = fetch_and_store(maps, *client, name, tsm, none, false);
  if (f.status == 200 && f.bytes) return Answer{200, type, std::move(*f.bytes)};
  return refuse(f.status);
}

Answer download_route(MapServer& maps, const fs::path& data_dir, std::string_view key, std::string_view name,
                      std::string_view query) {
  const auto q = query_to_map(query);
  const auto find = [&q](const char* k) -> std::string {
    auto it = q.find(k);
    return it == q.end() ? std::string() : it->second;
  };
  const std::string g = find("g");
  const json::Value ok = json::Object{{"ok", true}};

  if (name == "dl/state") {
    if (!valid_map_id(g)) return refuse(404);
    base::MutexLock lock(maps.download_m);
    const json::Value rec = read_record(data_dir, g);
    // For the map of this process's current or latest job the numbers come from memory; for any
    // other map they come from the record on disk, which survives a restart.
    const bool mine = maps.download.game == g;
    json::Object doc;
    doc["running"] = mine && maps.download.running;
    doc["got"] = mine ? maps.got.load() : record_u64(rec, "got");
    doc["total"] = mine ? maps.download.total : record_u64(rec, "total");
    // Read from the record in both cases: run_download writes it when a job ends.
    doc["done"] = record_bool(rec, "done");
    doc["error"] = mine ? maps.download.error : std::string();
    doc["free"] = -1;
    return json_response(json::Value(std::move(doc)));
  }
  if (name == "dl/start") {
    if (!valid_map_id(g) || key.empty()) return refuse(403);
    const auto z = q.find("z");
    // Without "z" the list is empty and the job has no tile to walk.
    std::vector<ZoomRange> ranges = parse_ranges(z == q.end() ? std::string_view("[]") : std::string_view(z->second));
    const std::uint64_t total = parse_total(find("n"));
    base::MutexLock lock(maps.download_m);
    // One job runs at a time over all maps, so a start for a second map is turned down as well.
    if (maps.download.running) return json_response(json::Object{{"ok", false}});
    // The fields are filled before the thread exists and under the lock that "dl/state" takes, so
    // a state request never sees the new map with the old numbers. Clearing `stop` here keeps an
    // earlier stop from ending the new job at once.
    maps.download.running = true;
    maps.download.game = g;
    maps.download.error.clear();
    maps.download.total = total;
    maps.stop = false;
    maps.got = 0;
    maps.start_job_locked(data_dir, g, std::move(ranges), total);
    return json_response(ok);
  }
  if (name == "dl/stop") {
    // This raises the flag and answers at once; the job goes on until its loops next look, and
    // `running` stays true until then.
    maps.stop = true;
    return json_response(ok);
  }
  if (name == "dl/drop") {
    if (!valid_map_id(g)) return refuse(409);
    // Held while deleting, so that no job of this map starts between the check and the deletion.
    base::MutexLock lock(maps.download_m);
    // A job of another map does not stand in the way, as it writes tiles to a different folder.
    if (maps.download.running && maps.download.game == g) return refuse(409);
    std::error_code ec;
    // Removes this map's tiles, markers and record; files under "f/" and "i/" stay. Errors are
    // ignored, so a map with nothing stored also answers ok.
    fs::remove_all(cache_dir(data_dir) / "t" / g, ec);
    fs::remove(cache_dir(data_dir) / ("dl-" + g + ".json"), ec);
    return json_response(ok);
  }
  return refuse(404);
}

}  // namespace

std::optional<std::string> builtin_page_file(std::string_view name) {
  const std::string path = "/map/" + std::string(name.empty() ? "index.html" : name);
  auto a = web_assets::find(path);
  if (!a) return std::nullopt;
  return *a->bytes;
}

// ---- tile walk ----

TileWalk::TileWalk(std::string map, const std::vector<ZoomRange>& ranges) : map_(std::move(map)) {
  // Stores each usable range with the index of its first tile, so that name() can compute any tile
  // without a list of them all. For z 3, x 4..5, y 6..8 there are 3 rows and 2 columns, 6 tiles,
  // and the next range begins at index 6.
  for (const ZoomRange& r : ranges) {
    if (r.z >= 21 || r.x1 < r.x0 || r.y1 < r.y0) continue;
    // With x1 >= x0 the difference fits an unsigned 64-bit number exactly (in two's complement).
    const std::uint64_t dx = static_cast<std::uint64_t>(r.x1) - static_cast<std::uint64_t>(r.x0);
    const std::uint64_t dy = static_cast<std::uint64_t>(r.y1) - static_cast<std::uint64_t>(r.y0);
    // Each side is limited before the multiplication, so the product cannot overflow; a larger
    // range is skipped whole.
    if (dx >= 4097 || dy >= 4097) continue;
    const std::uint64_t count = (dx + 1) * (dy + 1);  // at most 4097 * 4097
    if (size_ > UINT64_MAX - count) break;            // unreachable in practice: a list that long cannot be sent
    // size_ still holds the tiles of the earlier ranges, which is this range's first index; it
    // must be stored before the sum below.
    kept_.push_back({r.z, dy + 1, size_, r.x0, r.y0});
    size_ += count;
  }
}

std::string TileWalk::name(std::uint64_t i) const {
  // Finds the first range that begins after i, so the one before it contains i. The caller must
  // keep i below size(); then a range was kept, the first begins at 0, and it - 1 is valid.
  auto it = std::upper_bound(kept_.begin(), kept_.end(), i, [](std::uint64_t v, const Kept& k) { return v < k.first; });
  const Kept& k = *(it - 1);
  const std::uint64_t local = i - k.first;
  // x0 + column stays within [x0, x1], so the sum does not overflow.
  const std::int64_t x = k.x0 + static_cast<std::int64_t>(local / k.rows);
  // y runs fastest, column by column. In the range z 3, x 4..5, y 6..8, index 4 gives x = 4 + 4 /
  // 3 = 5 and y = 6 + 4 % 3 = 7, so the name ends in "/3/5/7".
  const std::int64_t y = k.y0 + static_cast<std::int64_t>(local % k.rows);
  return "t/" + map_ + "/" + std::to_string(k.z) + "/" + std::to_string(x) + "/" + std::to_string(y);
}

std::vector<ZoomRange> parse_ranges(std::string_view text) {
  std::vector<ZoomRange> out;
  auto v = json::parse(text);
  if (!v || !v->is_array()) return out;
  for (const json::Value& e : *v->as_array()) {
    const json::Array* a = e.as_array();
    // An entry is z, x0, x1, y0, y1, as in [3,4,5,6,8]. One of another shape is skipped and the
    // rest of the list still counts.
    if (!a || a->size() != 5) continue;
    bool integers = true;
    for (const json::Value& n : *a) integers = integers && n.is_integer();
    if (!integers) continue;
    const auto z = (*a)[0].as_u64();
    const auto x0 = (*a)[1].as_i64(), x1 = (*a)[2].as_i64(), y0 = (*a)[3].as_i64(), y1 = (*a)[4].as_i64();
    if (!z || !x0 || !x1 || !y0 || !y1) continue;
    out.push_back({*z, *x0, *x1, *y0, *y1});
  }
  return out;
}

// ---- the server ----

MapServer::MapServer(Options options) : options_(std::move(options)) {
  if (!options_.pages) options_.pages = &builtin_page_file;
}

MapServer::~MapServer() {
  // Raised before the join, so that the job's loops end early instead of finishing the whole
  // download.
  stop = true;
  std::thread t;
  {
    // The thread is taken out under the lock but joined without it: run_download takes download_m
    // as its last step, and a join under the lock would wait forever.
    base::MutexLock lock(download_m);
    t = std::move(thread_);
  }
  if (t.joinable()) t.join();
}

void MapServer::sleep(std::chrono::milliseconds d) const {
  if (options_.sleep) options_.sleep(d);
  else std::this_thread::sleep_for(d);
}

fs::file_time_type MapServer::now() const { return options_.now ? options_.now() : fs::file_time_type::clock::now(); }

void MapServer::start_job_locked(fs::path data_dir, std::string map, std::vector<ZoomRange> ranges,
                                 std::uint64_t total) {
  // The previous job's thread has cleared `running` under this lock as its last step, so it is ending or ended.
  if (thread_.joinable()) thread_.join();
  try {
    // The thread owns its copies of the arguments, because the request that started it returns
    // first. `this` stays valid since the destructor joins the thread.
    thread_ = std::thread([this, data_dir = std::move(data_dir), map = std::move(map), ranges = std::move(ranges),
                           total] { run_download(*this, data_dir, map, ranges, total); });
  } catch (const std::system_error&) {
    // The caller has already set `running`; left true without a thread, it would make later starts
    // fail.
    download.running = false;
    throw std::runtime_error("failed to spawn thread");
  }
}

Answer json_response(const json::Value& v) { return Answer{200, "application/json", json::to_string(v)}; }

http::Client http_client(const MapServer& maps) {
  http::Options o;
  std::string_view v = maps.options().version;
  // Trimmed because the version goes into a header, where a line end from a version text does not
  // belong.
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' || v.front() == '\r'))
    v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
  o.user_agent = "tesmir-pc/" + std::string(v);
  o.timeout = maps.options().long_timeout;
  o.ca_file = maps.options().ca_file;
  auto c = http::Client::make(std::move(o));
  // Throws instead of returning an error; the download threads catch this and end the job as cut
  // off.
  if (!c) throw std::runtime_error("http client");
  return std::move(*c);
}

Fetched store_answer(const http::Response& answer, std::string_view name, const fs::path& tsm, const fs::path& none) {
  if (answer.status == 200) {
    // A body that was cut off must not enter the cache, where it would be served as complete from
    // then on.
    if (!answer.body_read) return {};
    (void)config::write_atomic(tsm, answer.body);  // a failed write leaves the old file; the answer stands
    return {200, answer.body};
  }
  // Only tiles get a marker. A 404 for another name is passed on and asked again next time.
  if (answer.status == 404 && name.starts_with("t/")) {
    (void)config::write_atomic(none, "");
    return {404, std::nullopt};
  }
  return {status_of(answer.status), std::nullopt};
}

Fetched fetch_and_store(const MapServer& maps, http::Client& client, std::string_view name, const fs::path& tsm,
                        const fs::path& none, bool fresh) {
  http::Request req;
  req.url = maps.options().service_base() + "/map/" + std::string(name);
  req.timeout = fresh ? maps.options().fresh_timeout : maps.options().long_timeout;
  auto r = client.send(req);
  if (!r) return {};
  // A 429 is tried again after waits of 1, 2, 3 and 4 times retry_unit, five requests in all. If
  // the last one is still 429, store_answer returns that status and stores nothing.
  for (int retry = 1; retry <= kRetries429 && r->status == 429; ++retry) {
    maps.sleep(maps.options().retry_unit * retry);
    r = client.send(req);
    if (!r) return {};
  }
  return store_answer(*r, name, tsm, none);
}

void download_worker(MapServer& maps, const TileWalk& walk, std::atomic<std::uint64_t>& next,
                     std::atomic<std::uint32_t>& failures, const fs::path& cache) {
  http::Client client = http_client(maps);
  for (;;) {
    // The limit of 29 lets a 30th failure in a row end the job. The workers share the count, so
    // each of them sees it and returns.
    if (maps.stop || failures > kFailureLimit) return;
    // fetch_add hands each index to one worker, so no two of them load the same tile. A tile that
    // fails is not taken up again in this job.
    const std::uint64_t i = next.fetch_add(1);
    if (i >= walk.size()) return;
    const std::string name = walk.name(i);
    const fs::path tsm = with_suffix(cache, name, ".tsm"), none = with_suffix(cache, name, ".none");
    // Present tiles were counted before the workers started; one stored since then (by a page's request) is left.
    if (exists_quiet(tsm) || exists_quiet(none)) continue;
    const Fetched f = fetch_and_store(maps, client, name, tsm, none, false);
    // A 404 counts as done, because its marker settles the tile for now. Either result sets the
    // shared count back to 0, so only failures without a success between them add up.
    if (f.status == 200 || f.status == 404) {
      maps.got += 1;
      failures = 0;
    } else {
      failures += 1;
      maps.sleep(maps.options().failure_pause);
    }
  }
}

std::vector<std::thread> tile_jobs(std::size_t count, MapServer& maps, const TileWalk& walk,
                                   std::atomic<std::uint64_t>& next, std::atomic<std::uint32_t>& failures,
                                   const fs::path& cache) {
  std::vector<std::thread> out;
  for (std::size_t i = 0; i < count; ++i) {
    try {
      // The threads hold references to the arguments, so walk, next and failures must outlive
      // them; run_download joins the threads before its locals go.
      out.emplace_back([&] {
        try {
          download_worker(maps, walk, next, failures, cache);
        } catch (const std::exception&) {
          // An exception that left the thread function would end the whole program.
          failures = kFailureLimit + 1;  // no client could be made: the job ends as cut off
        }
      });
    } catch (const std::system_error&) {
      // The threads already running have to be joined before the vector is destroyed, as
      // destroying a joinable thread ends the program. The flag makes them return soon.
      maps.stop = true;
      for (auto& t : out) t.join();
      throw std::runtime_error("failed to spawn thread");
    }
  }
  return out;
}

void write_download_record(const fs::path& data_dir, std::string_view map, std::uint64_t got, std::uint64_t total) {
  // `total` is the number that came with "dl/start", not the size of the walk. With got 90 of 100
  // done is false, and a total of 0 is done at once.
  const json::Value rec = json::Object{{"done", got >= total}, {"got", got}, {"total", total}};
  (void)config::write_atomic(cache_dir(data_dir) / ("dl-" + std::string(map) + ".json"), json::to_string(rec));
}

void run_download(MapServer& maps, const fs::path& data_dir, const std::string& map,
                  const std::vector<ZoomRange>& ranges, std::uint64_t total) {
  const fs::path cache = cache_dir(data_dir);
  const TileWalk walk(map, ranges);
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint32_t> failures{0};
  try {
    // Tiles from an earlier job count first, so a download that was stopped resumes at its old
    // progress. This must finish before the workers start, or a tile they store could be counted
    // twice.
    for (std::uint64_t i = 0; i < walk.size() && !maps.stop; ++i) {
      const std::string name = walk.name(i);
      if (exists_quiet(with_suffix(cache, name, ".tsm")) || exists_quiet(with_suffix(cache, name, ".none")))
        maps.got += 1;
    }
    std::vector<std::thread> workers = tile_jobs(4, maps, walk, next, failures, cache);
    for (auto& t : workers) t.join();
  } catch (const std::exception&) {
    // No worker could be started or no client made: the job ends as cut off.
    failures = kFailureLimit + 1;
  }
  // Written before `running` is cleared, so a "dl/state" that finds the job ended also finds its
  // record.
  write_download_record(data_dir, map, maps.got.load(), total);
  base::MutexLock lock(maps.download_m);
  if (failures > kFailureLimit) maps.download.error = std::string(kCutOffText);
  // Has to stay the last step: once it is false, a new start joins this thread while it holds the
  // lock, and anything slow left here would hold up that request.
  maps.download.running = false;
}

// ---- requests ----

Answer serve_scheme(MapServer& maps, const fs::path& data_dir, std::string_view key, std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  const std::size_t q = path.find('?');
  // Without a "?" q is npos and substr takes the whole path.
  const std::string_view name = path.substr(0, q);
  const std::string_view query = q == std::string_view::npos ? std::string_view() : path.substr(q + 1);

  for (const PageEntry& p : kPages) {
    if (name != p.name) continue;
    auto bytes = maps.options().pages(name.empty() ? std::string_view("index.html") : name);
    if (!bytes) return refuse(404);
    return Answer{200, std::string(p.type), std::move(*bytes)};
  }
  if (name == "done") return tick_route(maps, key, query);
  if (name.starts_with("dl/")) return download_route(maps, data_dir, key, name, query);
  if (name.starts_with("f/") || name.starts_with("i/") || name.starts_with("t/"))
    return file_route(maps, data_dir, key, name);
  return refuse(404);
}

// ---- the window ----

shell::WindowOptions window_options(bool account) {
  shell::WindowOptions o;
  o.label = std::string(kWindowLabel);
  o.page = std::string(kPageAddress) + (account ? "" : std::string(kNoAccountQuery));
  o.title = "نقشهٔ بازی‌های تسمیر";
  o.width = 1200;
  o.height = 820;
  o.min_width = 600;
  o.min_height = 480;
  return o;
}

base::Status open_window(shell::Shell& sh, bool account) {
  // The label allows one map window. An open one is brought to the front and keeps the page it was
  // opened with, whatever `account` says now.
  if (sh.exists(kWindowLabel)) {
    (void)sh.unminimize(kWindowLabel);
    (void)sh.show(kWindowLabel);
    (void)sh.focus(kWindowLabel);
    return {};
  }
  return sh.create_window(window_options(account));
}

}  // namespace tesmir_map
