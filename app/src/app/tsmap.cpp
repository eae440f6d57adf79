#include "app/tsmap.h"

#include <exception>

#include "text/text.h"

namespace app {

namespace {

bool valid_header_value(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

shell::SchemeResponse plain(int status, std::string body) {
  shell::SchemeResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
  r.body = std::move(body);
  return r;
}

}  // namespace

shell::SchemeResponse map_response(const MapAnswer& a) {
  if (a.status < 100 || a.status > 999 || !valid_header_value(a.type)) return shell::SchemeResponse{};
  shell::SchemeResponse r;
  r.status = a.status;
  r.headers = {{"Content-Type", a.type},
               {"Cache-Control", "no-store"},
               {"Access-Control-Allow-Origin", std::string(shell::kAppOrigin)}};
  r.body = a.body;
  return r;
}

BoundedPool::BoundedPool(std::size_t workers, std::size_t queue_limit) : limit_(queue_limit) {
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

BoundedPool::~BoundedPool() {
  {
    base::MutexLock lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

bool BoundedPool::try_post(std::function<void()> job) {
  {
    base::MutexLock lock(m_);
    if (jobs_.size() >= limit_) return false;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

void BoundedPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      base::MutexLock lock(m_);
      cv_.wait(lock, [&]() QV_REQUIRES(m_) { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping with nothing left
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

TsmapHandler::TsmapHandler(ServeScheme serve, std::shared_ptr<capture::SharedSettings> settings,
                           std::filesystem::path data_dir, std::size_t workers, std::size_t queue_limit)
    : serve_(std::move(serve)), settings_(std::move(settings)), data_dir_(std::move(data_dir)),
      pool_(workers, queue_limit) {}

void TsmapHandler::handle(shell::SchemeRequest req, shell::SchemeReply reply) {
  if (req.label != "main" && req.label != "tesmir-map") {
    reply(plain(403, "not allowed"));
    return;
  }
  // The map server splits the query off itself: the tick and download routes read it.
  std::string path = req.path.empty() ? "/" : req.path;
  if (!req.query.empty()) path += "?" + req.query;
  auto shared_reply = std::make_shared<shell::SchemeReply>(std::move(reply));
  const bool queued = pool_.try_post([this, path = std::move(path), shared_reply] {
    const std::string key =
        std::string(text::trim_ascii(settings_->with([](const config::Config& c) { return c.libre_key; })));
    MapAnswer a;
    try {
      a = serve_(data_dir_, key, path);
    } catch (const std::exception& e) {
      a = MapAnswer{500, "text/plain; charset=utf-8", e.what()};
    }
    (*shared_reply)(map_response(a));
  });
  if (!queued) (*shared_reply)(plain(503, "busy"));
}

}  // namespace app
