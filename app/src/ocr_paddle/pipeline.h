#pragma once
// The detection/recognition pipeline of the game pages' reader over ONNX Runtime: text detection (a DB model) with
// its post-processing and box offsetting, perspective crops of the detected lines, and line recognition (a CTC model)
// with one box per character taken from the model's time steps.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/thread_annotations.h"

struct OrtApi;
struct OrtSessionOptions;

namespace translate {
class OrtEnvironment;
}

namespace ocr_paddle {

struct PointF {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const PointF&) const = default;
};
using Polygon = std::vector<PointF>;

// One detected text line: its polygon in picture pixels, its recognised text (none when recognition dropped it),
// and, when the recogniser gives them, one polygon per character of the text (code points).
struct TextRegion {
  Polygon polygon;
  std::optional<std::string> text;
  std::vector<Polygon> char_boxes;
};

// The regions of one picture, or the pipeline's error.
struct PipelineResult {
  std::vector<TextRegion> regions;
  std::string error;
  bool ok() const { return error.empty(); }
};

// A pipeline takes one RGB picture (3 bytes a pixel, rows from the top, no padding).
class Pipeline {
 public:
  virtual ~Pipeline() = default;
  virtual PipelineResult run(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height) = 0;
};

// Settings of the model pipeline.
struct PipelineSettings {
  float det_pixel_threshold = 0.2f;   // pixel score of text detection
  float det_box_threshold = 0.45f;    // mean score inside a candidate box
  float unclip_ratio = 1.4f;          // box offsetting
  std::uint32_t max_candidates = 3000;
  std::uint32_t det_max_side = 960;   // the detection input's longer side at most this (multiples of 32)
  float rec_drop_score = 0.5f;        // a line read with a lower mean confidence gets no text
  float rec_space_threshold = 0.01f;  // a gap between characters where the space class reaches this reads as a space
  std::uint32_t rec_batch = 6;        // crops per recognition run at most (of about one width, see rec_batches)
  std::uint32_t rec_runs = 2;         // recognition runs at once at most (a subtitle's two lines read side by side)
  int intra_op_threads = 0;           // 0: the runtime's choice
  bool fold_graphs = true;            // load the models with their affine steps folded (see graph_fold.h)
};

struct BuildResult {
  std::shared_ptr<Pipeline> pipeline;
  std::string error;
};

// Crops share a recognition run only when the narrower is at least this share of the wider one's width.
inline constexpr double kSameWidth = 0.875;

// The recognition runs of crops whose aspect ratios (width / height, at least 320 / 48) are given in ascending
// order: ranges [start, end) of at most `max_batch` crops whose narrowest is at least `same` times their widest, taken
// from the widest down. A run is as wide as its widest crop, so little of it is padding, and a subtitle's long and
// short line are read apart.
std::vector<std::pair<std::size_t, std::size_t>> rec_batches(std::span<const double> sorted_ratios,
                                                             std::size_t max_batch, double same = kSameWidth);

// The options of the pipeline's two sessions: `threads` intra-op threads (0: the runtime's choice) that sleep when
// they run out of work instead of spinning (the detection and the recognition session each keep a pool, and
// spinning threads of the idle one would take the cores from the busy one and from the rest of the program), and
// every graph optimisation. The runtime's error text, empty on success.
std::string set_session_options(const OrtApi& api, OrtSessionOptions* opts, int threads);

// The content of the three model files, as read (and checked) by the caller.
struct ModelBytes {
  std::span<const std::uint8_t> det;  // the detection model
  std::span<const std::uint8_t> rec;  // the recognition model
  std::string_view chars;             // the recognition model's character list
};

// Makes sessions of the environment from the two models' bytes and reads the character list (one character a line;
// the recogniser's classes are a blank, the list, and a space when the model has room for it). The bytes are not
// needed after the call.
BuildResult build_onnx_pipeline(std::shared_ptr<translate::OrtEnvironment> env, const ModelBytes& bytes,
                                const PipelineSettings& settings);

// The set-once slot that receives the built pipeline. The first pipeline stored stays; readers see either empty or
// the finished pipeline. Runs go one at a time under the slot's lock.
class PipelineSlot {
 public:
  // Stores the pipeline when the slot is empty; false (and the pipeline dropped) when it was filled before.
  bool set(std::shared_ptr<Pipeline> pipeline);
  // Whether a pipeline is stored; never blocks.
  bool filled() const { return filled_.load(std::memory_order_acquire); }
  // Runs the stored pipeline under the lock; none when the slot is empty.
  std::optional<PipelineResult> run(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height);
  // The stored pipeline (null when empty).
  std::shared_ptr<Pipeline> get() const;

 private:
  std::atomic<bool> filled_{false};
  mutable base::Mutex set_mu_;
  std::shared_ptr<Pipeline> pipeline_ QV_GUARDED_BY(set_mu_);
  std::mutex run_mu_;  // one run of the stored pipeline at a time (its ONNX sessions); guards no member
};

// The process-wide slot, filled by the model loader thread.
extern PipelineSlot PIPELINE;

}  // namespace ocr_paddle
