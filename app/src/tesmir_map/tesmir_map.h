// The map viewer: every request of the "tsmap" scheme is answered here (the page's files, map data, place pictures,
// tiles, the account's ticks and the download routes "dl/..."). Map data, pictures and tiles come from the maker's
// service and are kept in the folder map-cache of the data folder, so maps open fast and work without the internet.
//
//   tesmir_map::Options o;  o.service_base = [&] { return base; };  o.version = "0.2.16";
//   tesmir_map::MapServer maps(std::move(o));                                                   // once per program
//   tesmir_map::Answer a = tesmir_map::serve_scheme(maps, data_dir, key, "/t/gta6/3/4/5");      // any thread
//
// Cache files (the name of the request plus ".tsm"; ".none" for a tile the service does not have) are written with
// the atomic save under a temporary name of their own writer, so a request thread and a download worker storing the
// same tile at once leave one of the two whole bodies. The account key goes into the tick request only, and into no
// log line or error text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "http/client.h"
#include "json/value.h"
#include "webview/shell.h"

namespace tesmir_map {

// What one request is answered with. Status 0: the service gave no answer and nothing was cached.
struct Answer {
  std::uint16_t status = 200;
  std::string type;
  std::string body;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// The page's own files by their name under the scheme ("index.html", "map.js", "fonts/BYekan.ttf"...): the bytes,
// or nothing when the program does not carry the file.
using PageFiles = std::function<std::optional<std::string>(std::string_view name)>;
// The built-in web assets: the page's files live under "/map/".
std::optional<std::string> builtin_page_file(std::string_view name);

struct Options {
  // The base address of the maker's service, without a trailing "/" (asked at each request: it may change).
  std::function<std::string()> service_base;
  std::string version;   // the program's version, for the User-Agent "tesmir-pc/{version}"
  std::string ca_file;   // extra trust anchors of the service; empty: the system's
  std::chrono::milliseconds fresh_timeout{10'000};  // a data file asked before the cache is read
  std::chrono::milliseconds long_timeout{30'000};   // everything else fetched into the cache
  std::chrono::milliseconds tick_timeout{12'000};   // the "done" route
  std::chrono::milliseconds retry_unit{600};        // the n-th retry after a 429 waits n units (four retries)
  std::chrono::milliseconds failure_pause{1'000};   // a download worker's rest after a failed tile
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: std::this_thread::sleep_for
  std::function<std::filesystem::file_time_type()> now;  // for the age of ".none" markers; empty: the file clock
  PageFiles pages;  // empty: builtin_page_file
};

// The whole-map download of the process, behind MapServer::download_m.
struct MapDownload {
  std::string game;   // the map id of the job running or last run
  std::string error;  // the job's error text, "" when none
  std::uint64_t total = 0;  // the tile count the page gave at the start
  bool running = false;
};

// One tile range as the page sends it: [zoom, x0, x1, y0, y1], both ends included.
struct ZoomRange {
  std::uint64_t z = 0;
  std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// The tiles of a map's ranges, walked by index without a list of names: ranges with a zoom of 21 or more, a span
// (x1 - x0 or y1 - y0) of 4097 or more, or an end before its start are left out; spans and the count are computed
// without overflow.
class TileWalk {
 public:
  TileWalk(std::string map, const std::vector<ZoomRange>& ranges);
  std::uint64_t size() const noexcept { return size_; }
  // "t/{map}/{z}/{x}/{y}" of tile i (i < size()), columns in order and rows within a column.
  std::string name(std::uint64_t i) const;

 private:
  struct Kept {
    std::uint64_t z, rows, first;  // first: the walk index of the range's first tile
    std::int64_t x0, y0;
  };
  std::string map_;
  std::vector<Kept> kept_;
  std::uint64_t size_ = 0;
};

// The map viewer's state for the whole program: options, the download job and its atomics, the download thread.
class MapServer {
 public:
  explicit MapServer(Options options);
  ~MapServer();  // stops a running download and waits for it
  MapServer(const MapServer&) = delete;
  MapServer& operator=(const MapServer&) = delete;

  const Options& options() const noexcept { return options_; }
  void sleep(std::chrono::milliseconds d) const;
  std::filesystem::file_time_type now() const;

  // The download job. download_m guards `download` and `thread_`; never held across network work.
  base::Mutex download_m;
  MapDownload download QV_GUARDED_BY(download_m);
  // Set by "dl/stop" (request threads), cleared by "dl/start"; read by the workers.
  std::atomic<bool> stop{false};
  // Tiles present or fetched in the current job: written by the download thread and its workers, read by "dl/state".
  std::atomic<std::uint64_t> got{0};

  // Starts the download thread of a job that "dl/start" has marked running (the previous thread, which has ended,
  // is joined first). Called under download_m.
  void start_job_locked(std::filesystem::path data_dir, std::string map, std::vector<ZoomRange> ranges,
                        std::uint64_t total) QV_REQUIRES(download_m);

 private:
  Options options_;
  std::thread thread_ QV_GUARDED_BY(download_m);
};

// The answer of one request: the data folder, the account key (empty when nobody is signed in) and the request path
// as the view gives it ("/t/gta6/3/4/5", "index.html?x=1"). Blocking: it may wait for the service up to its time-outs.
Answer serve_scheme(MapServer& maps, const std::filesystem::path& data_dir, std::string_view key,
                    std::string_view path);

// 200, "application/json", the value as compact JSON.
Answer json_response(const json::Value& v);

// A client of the map viewer: User-Agent "tesmir-pc/{version}", the long time-out. Throws std::runtime_error
// ("http client") when none can be made.
http::Client http_client(const MapServer& maps);

// One fetch of "{service}/map/{name}", 429 retried four times after 1, 2, 3 and 4 retry units, the last answer
// stored. Status 0: no answer.
struct Fetched {
  std::uint16_t status = 0;
  std::optional<std::string> bytes;
};
Fetched fetch_and_store(const MapServer& maps, http::Client& client, std::string_view name,
                        const std::filesystem::path& tsm, const std::filesystem::path& none, bool fresh);
// The storing half: 200 writes the body to the ".tsm" file (a body that did not come whole gives 0); 404 of a tile
// leaves an empty ".none" marker; any other status stores nothing. Write failures do not change the result.
Fetched store_answer(const http::Response& answer, std::string_view name, const std::filesystem::path& tsm,
                     const std::filesystem::path& none);

// The body of the download thread: counts the tiles already present, fetches the others with four workers, writes
// the record and ends the job (with the Persian error text after thirty failures in a row).
void run_download(MapServer& maps, const std::filesystem::path& data_dir, const std::string& map,
                  const std::vector<ZoomRange>& ranges, std::uint64_t total);
// One worker over the shared walk: next index and failures in a row are shared atomics.
void download_worker(MapServer& maps, const TileWalk& walk, std::atomic<std::uint64_t>& next,
                     std::atomic<std::uint32_t>& failures, const std::filesystem::path& cache);
// Starts `count` workers; a thread that cannot be started throws std::runtime_error("failed to spawn thread").
std::vector<std::thread> tile_jobs(std::size_t count, MapServer& maps, const TileWalk& walk,
                                   std::atomic<std::uint64_t>& next, std::atomic<std::uint32_t>& failures,
                                   const std::filesystem::path& cache);
// Writes map-cache/dl-{map}.json: {"done": got >= total, "got": got, "total": total}. Failures are ignored.
void write_download_record(const std::filesystem::path& data_dir, std::string_view map, std::uint64_t got,
                           std::uint64_t total);

// The zoom ranges of the "z" value of "dl/start": a JSON array of [z, x0, x1, y0, y1]; an unreadable text gives
// none, and so does an entry that is not five integers of those kinds.
std::vector<ZoomRange> parse_ranges(std::string_view text);

// The error text of a download cut off by thirty failures in a row.
inline constexpr std::string_view kCutOffText =
    "دانلود قطع شد (اینترنت یا سرور). دوباره «ادامهٔ دانلود» را بزنید.";

// The map window: label "tesmir-map", title "نقشهٔ بازی‌های تسمیر" (the page's own language), 1200 x 820 (at least 600 x 480), showing
// index.html of the scheme. In a build without the account service (`account` false) the page is told so, as the
// main window's map pane tells its own, and words its refusals for that build.
inline constexpr std::string_view kWindowLabel = "tesmir-map";
inline constexpr std::string_view kPageAddress = "tsmap://localhost/index.html";
inline constexpr std::string_view kNoAccountQuery = "?account=none";
shell::WindowOptions window_options(bool account = true);
// Brings an existing map window forward (un-minimised, shown, focused; failures ignored) or makes a new one; the
// error of a failed creation.
base::Status open_window(shell::Shell& sh, bool account = true);

}  // namespace tesmir_map
