// The live preview: turns the full picture into JPEG pictures for the main window's preview and the stream-recording
// page, tells the main window twice a second what the capture is doing ("frame"), and tells the producers whether
// anyone can see the preview (the hold flag).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "game_icons/picture_codec.h"
#include "capture/shell_port.h"
#include "capture/state.h"
#include "json/record.h"
#include "json/value.h"

// In namespace app: one of the main program's own pieces, which name each other without a prefix.
namespace app {

// The payload of "frame".
struct PreviewStatus {
  bool live = false;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::string status;
  std::string preview_url;
  std::string stream_stats;
  bool composited = true;  // ShellPort::composited
};
// Written with exactly its members, in the order above.
const json::Record<PreviewStatus>& json_record(const PreviewStatus*);

class Preview {
 public:
  // `now_ms` is the process clock (injectable for tests); `debug` writes one line per encoded picture to stderr
  // (the QUORVEL_DEBUG switch).
  Preview(std::shared_ptr<capture::ShellPort> shell, std::shared_ptr<capture::SharedSettings> settings,
          std::shared_ptr<capture::CaptureState> state, std::function<std::uint64_t()> now_ms = capture::process_ms,
          bool debug = std::getenv("QUORVEL_DEBUG") != nullptr);

  // One pass of the thread, without its 5 ms sleep.
  void pass();

 private:
  void emit_status(std::uint64_t now);

  std::shared_ptr<capture::ShellPort> shell_;
  std::shared_ptr<capture::SharedSettings> settings_;
  std::shared_ptr<capture::CaptureState> state_;
  std::function<std::uint64_t()> now_ms_;
  bool debug_;
  capture::FramePtr last_encoded_;
  std::optional<std::uint64_t> last_status_ms_;
  game_icons::JpegEncoder encoder_;
};

// The preview thread's body: a pass every 5 ms, for the life of the process.
[[noreturn]] void run_preview(std::shared_ptr<capture::ShellPort> shell,
                              std::shared_ptr<capture::SharedSettings> settings,
                              std::shared_ptr<capture::CaptureState> state);

}  // namespace app
