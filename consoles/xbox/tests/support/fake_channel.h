// A data channel the test drives: its ready state is set by hand (or closes itself after `close_after` texts), and
// what is sent on it is kept in order. A send fails while `fail_sends` is set.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "xbox/transport/stream.h"

namespace test_support {

class FakeChannel final : public xbox::transport::DataChannel {
 public:
  explicit FakeChannel(std::string label, ReadyState state = ReadyState::Open)
      : label_(std::move(label)), state_(state) {}

  std::string label() const override { return label_; }
  ReadyState ready_state() const override { return state_.load(); }
  base::Status send_text(std::string text) override {
    std::lock_guard lock(mu_);
    if (fail_sends) return base::Error("the channel is gone");
    texts_.push_back(std::move(text));
    if (close_after >= 0 && texts_.size() == static_cast<std::size_t>(close_after)) state_.store(ReadyState::Closed);
    return {};
  }
  base::Status send_binary(std::vector<std::uint8_t> bytes) override {
    std::lock_guard lock(mu_);
    if (fail_sends) return base::Error("the channel is gone");
    binaries_.push_back(std::move(bytes));
    return {};
  }
  void close() override { state_.store(ReadyState::Closed); }

  void set_state(ReadyState s) { state_.store(s); }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mu_);
    return texts_;
  }
  std::vector<std::vector<std::uint8_t>> binaries() const {
    std::lock_guard lock(mu_);
    return binaries_;
  }

  std::atomic<bool> fail_sends{false};
  std::atomic<int> close_after{-1};  // the channel closes once it took this many texts

 private:
  std::string label_;
  std::atomic<ReadyState> state_;
  mutable std::mutex mu_;
  std::vector<std::string> texts_;
  std::vector<std::vector<std::uint8_t>> binaries_;
};

}  // namespace test_support
