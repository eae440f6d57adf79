// The stream-recording program's sources as picture sources: screenshots of one source fetched over its WebSocket
// interface into the capture slots (a frame reader for the main slot, a preview reader for the preview JPEG while
// somebody watches), and the program's inputs and canvas size for the source list.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "capture/state.h"
#include "capture/supervisor.h"
#include "capture/worker_clock.h"
#include "json/value.h"
#include "obs/client.h"

namespace obs {

// One input of the program: its name (never empty) and its kind (empty when the program gives none).
struct ObsInput {
  std::string name;
  std::string kind;
  friend bool operator==(const ObsInput&, const ObsInput&) = default;
};

// A full-size screenshot decoded to RGBA (4 bytes a pixel, rows top to bottom, no padding).
struct GrabbedFrame {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Canvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Canvas&, const Canvas&) = default;
};

// The program's part of the source list: its inputs in display order and its canvas size, when it could be read.
struct SourceList {
  std::vector<ObsInput> inputs;
  std::optional<Canvas> canvas;
};

// The entries of GetInputList's "inputs" in their order: name from "inputName", kind from "inputKind" (empty when
// missing or not a text); entries without a name are left out.
std::vector<ObsInput> collect_inputs(const json::Array& inputs);

// The readers of the program's answers, apart from the connection.
// GetSourceScreenshot's answer: the bytes of "imageData" after the data address's first comma (all of it without
// one), Base64-decoded.
base::Result<std::vector<std::uint8_t>> read_screenshot(const json::Value& answer);
// A screenshot's bytes decoded to RGBA; a picture under 16 pixels on a side is refused as the source having none.
base::Result<GrabbedFrame> decode_screenshot(const std::vector<std::uint8_t>& bytes, const std::string& source);
// GetInputList's answer: collect_inputs of its "inputs" (none when it has no list), capture-like inputs first.
std::vector<ObsInput> read_input_list(const json::Value& answer);
// GetVideoSettings' answer: the canvas from "baseWidth" and "baseHeight", absent unless both are whole numbers.
std::optional<Canvas> read_canvas(const json::Value& answer);

// GetSourceScreenshot of one source with extra parameters (members of an object; anything else adds nothing): the
// bytes of the picture, read from the data address after its first comma (all of it without one).
base::Result<std::vector<std::uint8_t>> get_source_screenshot(ObsClient& client, const std::string& source,
                                                              const json::Value& extra);
// The preview: a JPEG at the picture width limit, quality 80, not decoded.
base::Result<std::vector<std::uint8_t>> screenshot_data(ObsClient& client, const std::string& source);
// The full-size JPEG (quality 95) decoded to RGBA; a picture under 16 pixels on a side has no picture.
base::Result<GrabbedFrame> grab_source(ObsClient& client, const std::string& source);
// GetInputList, capture-like inputs first.
base::Result<std::vector<ObsInput>> list_inputs(ObsClient& client);
// Its own connection: the inputs, and the canvas from GetVideoSettings (absent when that can't be read).
base::Result<SourceList> canvas_and_inputs(std::uint16_t port, const std::string& password,
                                           const ClientLimits& limits = {});

// What each reader thread owns.
struct ReaderSetup {
  std::string source;
  std::uint16_t port = 0;
  std::string password;
  capture::StatePtr state;
  std::shared_ptr<std::atomic<bool>> stop;
  capture::WorkerClock clock;
  ClientLimits limits;
};

// The frame reader: full-size screenshots at the capture interval into the main slot. It ends on the stop flag, or
// after its first error, which it shows as the status for 2 s before it raises the stop flag.
void run_frame_reader(const ReaderSetup& setup);
// The preview reader: preview JPEGs at the preview interval while somebody watches; reconnects after an error.
void run_preview_reader(const ReaderSetup& setup);

// A running pair of readers (owned by the capture supervisor). Finished once the frame reader has ended.
class ObsCapture : public capture::Worker {
 public:
  ObsCapture(ReaderSetup setup);
  ~ObsCapture() override;
  bool finished() const override;
  // Raises the stop flag and waits for both threads.
  void stop() override;

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<std::atomic<bool>> frame_done_ = std::make_shared<std::atomic<bool>>(false);
  std::thread frame_;
  std::thread preview_;
};

// Starts the two readers for a source and returns at once.
std::unique_ptr<ObsCapture> start_capture_threads(const std::string& source, std::uint16_t port,
                                                  const std::string& password, capture::StatePtr state,
                                                  capture::WorkerClock clock = {}, ClientLimits limits = {});
// The capture supervisor's port that starts a pair.
using StartPort = std::function<capture::WorkerPtr(const std::string& source, std::uint16_t port,
                                                   const std::string& password, const capture::StatePtr& state)>;
StartPort supervisor_port(capture::WorkerClock clock = {}, ClientLimits limits = {});
// Raises the pair's stop flag and waits until both threads have ended.
void stop_source(ObsCapture& pair);

}  // namespace obs
