// What the play tests share: an output that records pictures and log lines, and the wait for a condition.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "xbox/play/xbox_play.h"
#include "support/fake_sink.h"

namespace play_test {

// SDL's start-up in these tests needs a sound driver that is always there (a test may switch to the disk driver).
inline const bool kDummySound = (::setenv("SDL_AUDIODRIVER", "dummy", 0), true);

class RecordingOutput final : public xbox::play::PlayOutput {
 public:
  void picture(decode::DecodedPicture p) override {
    std::lock_guard l(mu_);
    pictures_.push_back(std::move(p));
  }
  void log(std::uint8_t kind, std::string_view text) override {
    std::lock_guard l(mu_);
    lines_.push_back(std::to_string(kind) + " " + std::string(text));
  }
  std::vector<std::string> lines() {
    std::lock_guard l(mu_);
    return lines_;
  }
  std::size_t picture_count() {
    std::lock_guard l(mu_);
    return pictures_.size();
  }
  std::vector<decode::DecodedPicture> pictures() {
    std::lock_guard l(mu_);
    return pictures_;
  }

 private:
  std::mutex mu_;
  std::vector<decode::DecodedPicture> pictures_;
  std::vector<std::string> lines_;
};

// Waits for a condition the play threads bring about.
using test_support::eventually;

}  // namespace play_test
