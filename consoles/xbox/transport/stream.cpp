#include "xbox/transport/stream.h"

#include <utility>

namespace xbox::transport {

void PadQueue::push(PadState s) {
  {
    base::MutexLock lock(mu_);
    if (closed_) return;
    items_.push_back(s);
    arrival_.request_stop();
  }
  cv_.notify_one();
}

std::optional<PadState> PadQueue::try_pop() {
  base::MutexLock lock(mu_);
  if (items_.empty()) return std::nullopt;
  PadState s = items_.front();
  items_.pop_front();
  return s;
}

void PadQueue::close() {
  base::MutexLock lock(mu_);
  closed_ = true;
}

bool PadQueue::finished() const {
  base::MutexLock lock(mu_);
  return closed_ && items_.empty();
}

std::stop_token PadQueue::arrival() {
  base::MutexLock lock(mu_);
  if (!items_.empty()) {
    std::stop_source now;
    now.request_stop();
    return now.get_token();
  }
  if (arrival_.stop_requested()) arrival_ = std::stop_source();
  return arrival_.get_token();
}

std::optional<PadState> PadQueue::pop(std::chrono::steady_clock::duration limit, std::stop_token stop) {
  base::MutexLock lock(mu_);
  if (!cv_.wait_for(mu_, stop, limit, [&]() QV_REQUIRES(mu_) { return !items_.empty(); })) return std::nullopt;
  PadState s = items_.front();
  items_.pop_front();
  return s;
}

XboxStreamShared::XboxStreamShared(std::string console_id, std::shared_ptr<auth::XboxAuth> api,
                                   std::shared_ptr<MediaSink> sink, base::Clock clock, std::int32_t option,
                                   std::int32_t tz_offset_minutes)
    : console_id(std::move(console_id)),
      clock(std::move(clock)),
      started(this->clock.now()),
      api(std::move(api)),
      sink(std::move(sink)),
      option(option),
      tz_offset_minutes(tz_offset_minutes) {}

XboxStreamStatus XboxStreamShared::status() const {
  base::MutexLock lock(status_mu_);
  return status_;
}

void XboxStreamShared::request_stop() noexcept {
  stopping_.store(true);
  stop_.request_stop();
}

void XboxStreamShared::phase(std::uint8_t n) {
  const auto plain = static_cast<std::uint8_t>(n + 1);
  if (plain > static_cast<std::uint8_t>(XboxStreamStatus::Kind::Playing)) return;
  set_status(*this, {static_cast<XboxStreamStatus::Kind>(plain), {}});
}

void XboxStreamShared::log(std::uint8_t kind, std::string_view text) {
  if (sink) sink->log(kind, text);
}

void XboxStreamShared::add_local_candidate(home::IceCandidate c) {
  base::MutexLock lock(candidates_mu_);
  candidates_.push_back(std::move(c));
}

std::vector<home::IceCandidate> XboxStreamShared::local_candidates() const {
  base::MutexLock lock(candidates_mu_);
  return candidates_;
}

void set_status(XboxStreamShared& shared, XboxStreamStatus next) {
  base::MutexLock lock(shared.status_mu_);
  if (shared.status_.is_final()) return;
  shared.status_ = std::move(next);
}

void register_channel(XboxStreamShared& shared, std::shared_ptr<DataChannel> ch) {
  std::string label = ch->label();
  std::shared_ptr<DataChannel> old;
  {
    base::MutexLock lock(shared.channels_mu_);
    std::shared_ptr<DataChannel>& entry = shared.channels_[label];
    old = std::exchange(entry, std::move(ch));
  }
  // the old handle is released here, outside the lock
}

void clear_channels(XboxStreamShared& shared) {
  std::unordered_map<std::string, std::shared_ptr<DataChannel>> old;
  {
    base::MutexLock lock(shared.channels_mu_);
    old.swap(shared.channels_);
  }
}

std::shared_ptr<DataChannel> channel_entry(const XboxStreamShared& shared, std::string_view label) {
  base::MutexLock lock(shared.channels_mu_);
  auto it = shared.channels_.find(std::string(label));
  return it == shared.channels_.end() ? nullptr : it->second;
}

std::shared_ptr<DataChannel> channel(const XboxStreamShared& shared, std::string_view label) {
  std::shared_ptr<DataChannel> ch = channel_entry(shared, label);
  if (!ch || ch->ready_state() != DataChannel::ReadyState::Open) return nullptr;
  return ch;
}

void send_text(const XboxStreamShared& shared, std::string_view label, std::string text) {
  std::shared_ptr<DataChannel> ch = channel(shared, label);
  if (!ch) return;
  (void)ch->send_text(std::move(text));
}

XboxError webrtc_error(std::string_view description) { return XboxError::msg("WebRTC: " + std::string(description)); }

}  // namespace xbox::transport
