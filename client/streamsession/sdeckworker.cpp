#include "streamsession/sdeckworker.h"

#include <QTimer>

#include <cstring>

#include "rovend/time.h"

namespace {

constexpr uint32_t kWindow = 120;  // samples per analysis: 40 ms at 3000 Hz
constexpr uint32_t kRate = 3000;
constexpr size_t kSlot = 30;        // one packet: 10 ms
constexpr size_t kQueueMax = 20;

}  // namespace

SdeckHapticsWorker::SdeckHapticsWorker(sdeck_t* handle, std::mutex* handle_mutex, rovend_log_t* log,
                                       SdeckHapticsCalls calls)
    : handle_(handle), handle_mutex_(handle_mutex), log_(log), calls_(std::move(calls)) {}

SdeckHapticsWorker::~SdeckHapticsWorker() { Clear(); }

uint64_t SdeckHapticsWorker::Now() const {
  return calls_.now_ms ? calls_.now_ms() : rovend_time_now_monotonic_us() / 1000;
}

void SdeckHapticsWorker::Start() {
  if (started_ || !handle_ || !handle_mutex_) {
    emit StartFailed();
    return;
  }
  window_size_ = kWindow;
  {
    std::lock_guard<std::mutex> lock(*handle_mutex_);
    if (calls_.init(handle_, window_size_) < 0) {
      ROVEND_LOGE(log_, "Steam Deck Haptics Audio could not be connected :(");
      calls_.fini(handle_);
      emit StartFailed();
      return;
    }
  }
  left_buffer_.assign(window_size_, 0);
  right_buffer_.assign(window_size_, 0);
  ROVEND_LOGI(log_, "Steam Deck Haptics Audio opened with %d channels @ %d Hz with %u samples per audio analysis.", 2,
              static_cast<int>(kRate), window_size_);
  started_ = true;
  next_time_ = Now();
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &SdeckHapticsWorker::ProcessQueuedHaptics);
  timer_->start(calls_.window_ms);
}

// Bounded: when the worker falls behind, the oldest packets go.
void SdeckHapticsWorker::PushPackets(haptic_packet_t left, haptic_packet_t right) {
  if (!started_) return;
  if (left_queue_.size() >= kQueueMax) left_queue_.pop_front();
  if (right_queue_.size() >= kQueueMax) right_queue_.pop_front();
  left_queue_.push_back(left);
  right_queue_.push_back(right);
}

void SdeckHapticsWorker::ProcessQueuedHaptics() {
  if (!started_ || left_buffer_.empty() || right_buffer_.empty()) return;
  ProcessSide(left_queue_, left_buffer_, left_skip_, 1);
  ProcessSide(right_queue_, right_buffer_, right_skip_, 0);
  next_time_ = Now();
}

// A packet plays in slot s when its stamp is at most next time + 10 s + 10 ms; later packets wait in the queue.
void SdeckHapticsWorker::ProcessSide(std::deque<haptic_packet_t>& queue, std::vector<int16_t>& buffer, bool& skip,
                                     uint8_t side) {
  bool data = false;
  for (size_t s = 0; s < kWindow / kSlot; s++) {
    int16_t* slot = buffer.data() + s * kSlot;
    const uint64_t t = next_time_ + 10 * s;
    if (queue.empty() || queue.front().timestamp > t + 10) {
      memset(slot, 0, kSlot * sizeof(int16_t));
      continue;
    }
    memcpy(slot, queue.front().haptic_buf, kSlot * sizeof(int16_t));
    queue.pop_front();
    data = true;
  }
  if (data && !skip) {
    int result;
    {
      std::lock_guard<std::mutex> lock(*handle_mutex_);
      result = calls_.play(handle_, side, buffer.data(), window_size_, kRate);
    }
    if (result < 0) ROVEND_LOGE(log_, "Failed to submit haptics audio to SteamDeck");
    if (result == 2) skip = true;
  } else {
    skip = false;
  }
}

void SdeckHapticsWorker::Clear() {
  started_ = false;
  if (timer_) {
    timer_->stop();
    delete timer_;
    timer_ = nullptr;
  }
  left_queue_.clear();
  right_queue_.clear();
  left_buffer_.clear();
  right_buffer_.clear();
}
