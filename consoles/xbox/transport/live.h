// The stream's status as the app shows it, and the app's live switches that a running stream reads on every use.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace xbox::transport {

// The stream's status. Starting to Playing are plain and may follow each other in any order; Ended and Failed are
// final and carry the text the user sees.
struct XboxStreamStatus {
  enum class Kind : std::uint8_t { Starting, Waking, WaitingForConsole, Connecting, Playing, Ended, Failed };
  Kind kind = Kind::Starting;
  std::string text;  // Ended, Failed

  bool is_final() const noexcept { return kind == Kind::Ended || kind == Kind::Failed; }
  friend bool operator==(const XboxStreamStatus&, const XboxStreamStatus&) = default;
};

// The app's live switches of a stream: the app changes them at any time; readers read them on every use.
struct XboxLiveFlags {
  std::atomic<std::uint32_t> volume_setting{100};
  std::atomic<bool> sound_on{true};
  std::atomic<bool> controllers_on{true};

  // The volume in percent; a setting above 100 counts as 100.
  std::uint32_t volume() const noexcept {
    const std::uint32_t v = volume_setting.load();
    return v > 100 ? 100 : v;
  }
};

}  // namespace xbox::transport
