// The "tsmap" scheme through which the map viewer loads its page, data, tiles and cache commands. Requests are
// carried to the map server on a small pool of workers (a full queue answers 503 at once), and its answer back with
// the headers of every map answer. Only the views that show the map ("main" and "tesmir-map") are answered.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_annotations.h"
#include "capture/state.h"
#include "webview/shell.h"

namespace app {

// What the map server answers one request with.
struct MapAnswer {
  int status = 200;
  std::string type;
  std::string body;
};
// The map server: data folder, the account key trimmed (may be empty), the request path ("/" for an empty one) with
// "?" and the query when the address has one.
using ServeScheme =
    std::function<MapAnswer(const std::filesystem::path& data_dir, const std::string& key, const std::string& path)>;

// The response for a map answer: its status, Content-Type, "Cache-Control: no-store" and the app's own origin as the
// only allowed cross origin; an empty 200 without headers when the status is no HTTP status or the type is no valid
// header value.
shell::SchemeResponse map_response(const MapAnswer& a);

// A fixed number of worker threads over a bounded queue of jobs.
class BoundedPool {
 public:
  BoundedPool(std::size_t workers, std::size_t queue_limit);
  ~BoundedPool();
  BoundedPool(const BoundedPool&) = delete;
  BoundedPool& operator=(const BoundedPool&) = delete;
  // False (and the job dropped) when the queue is full.
  bool try_post(std::function<void()> job);

 private:
  void work();
  base::Mutex m_;
  base::CondVar cv_;
  std::deque<std::function<void()>> jobs_ QV_GUARDED_BY(m_);
  std::size_t limit_;
  bool stop_ QV_GUARDED_BY(m_) = false;
  std::vector<std::thread> threads_;
};

class TsmapHandler {
 public:
  TsmapHandler(ServeScheme serve, std::shared_ptr<capture::SharedSettings> settings, std::filesystem::path data_dir,
               std::size_t workers = 4, std::size_t queue_limit = 64);
  // The scheme handler: answers from a worker (or at once when refused).
  void handle(shell::SchemeRequest req, shell::SchemeReply reply);

 private:
  ServeScheme serve_;
  std::shared_ptr<capture::SharedSettings> settings_;
  std::filesystem::path data_dir_;
  BoundedPool pool_;
};

}  // namespace app
