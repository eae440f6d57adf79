/*
 * Finds text lines in an RGB picture with one ONNX Runtime session and reads them with a second
 * one. Building a pipeline loads both sessions and matches the character list to the recogniser's
 * classes. A run then scales the picture for detection, cuts a straightened crop for each box
 * found, reads the crops in batches on a few threads, and maps each character's span back to
 * picture pixels. Errors travel as strings, empty meaning success. The slot publishes one finished
 * pipeline to the rest of the program and lets one run through at a time, which the pipeline needs
 * because it reuses its detection input buffer.
 */
#include "ocr_paddle/pipeline.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <system_error>
#include <thread>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ocr_paddle/ctc.h"
#include "ocr_paddle/det_post.h"
#include "ocr_paddle/graph_fold.h"
#include "ort_env/ort_env.h"

namespace ocr_paddle {

PipelineSlot PIPELINE;

// The first non-null pipeline wins; a null or later one returns false and the slot stays as it
// was.
bool PipelineSlot::set(std::shared_ptr<Pipeline> pipeline) {
  if (pipeline == nullptr) return false;
  base::MutexLock lock(set_mu_);
  // A relaxed load is enough here because the flag is set under this same mutex.
  if (filled_.load(std::memory_order_relaxed)) return false;
  pipeline_ = std::move(pipeline);
  // Stored after pipeline_, with release order, so that the flag never announces a pointer that
  // has not been written yet.
  filled_.store(true, std::memory_order_release);
  return true;
}

// The caller gets its own shared reference, so the pipeline stays alive for as long as it is in
// use. An unfilled slot answers null without taking the lock.
std::shared_ptr<Pipeline> PipelineSlot::get() const {
  if (!filled()) return nullptr;
  base::MutexLock lock(set_mu_);
  return pipeline_;
}

// No value means that no pipeline is set yet; a run that failed still gives a result, with its
// error text filled in.
std::optional<PipelineResult> PipelineSlot::run(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                                std::uint32_t height) {
  std::shared_ptr<Pipeline> p = get();
  if (p == nullptr) return std::nullopt;
  // Taken after get() has let go of set_mu_, so a long run does not hold up callers of get() or
  // set(). Runs queue here, since the pipeline's detection buffer serves one run at a time.
  std::lock_guard lock(run_mu_);
  return p->run(rgb, width, height);
}

namespace {

template <class T, void (*OrtApi::*Release)(T*)>
using Owned = translate::OrtOwned<T, Release>;

using SessionPtr = Owned<OrtSession, &OrtApi::ReleaseSession>;
using ValuePtr = Owned<OrtValue, &OrtApi::ReleaseValue>;
using OptionsPtr = Owned<OrtSessionOptions, &OrtApi::ReleaseSessionOptions>;
using MemInfoPtr = Owned<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo>;
using ShapePtr = Owned<OrtTensorTypeAndShapeInfo, &OrtApi::ReleaseTensorTypeAndShapeInfo>;

// One model session with the names of its first input and first output.
struct Model {
  SessionPtr session;
  std::string input;
  std::string output;
};

}  // namespace

// Cuts the ascending ratios into half-open index ranges, working from the widest end down. A range
// grows to the left while it has room and the next ratio is at least `same` times the range's
// widest, which limits the padding narrow lines get. With ratios 6, 7, 10, a `same` of 0.8 and
// room for 6, the first range is [2, 3), because 7 < 8, and the second is [0, 2), because 6 >=
// 5.6.
std::vector<std::pair<std::size_t, std::size_t>> rec_batches(std::span<const double> sorted_ratios,
                                                             std::size_t max_batch, double same) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // A limit of 0 is treated as 1, so every range holds at least one line.
  max_batch = std::max<std::size_t>(max_batch, 1);
  for (std::size_t end = sorted_ratios.size(); end > 0;) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < max_batch && sorted_ratios[start - 1] >= same * sorted_ratios[end - 1]) --start;
    out.emplace_back(start, end);
    end = start;
  }
  return out;
}

// Applies the settings in turn and stops at the first error, whose text it returns. A thread count
// of 0 or less leaves the runtime's own default in place.
std::string set_session_options(const OrtApi& api, OrtSessionOptions* opts, int threads) {
  std::string err;
  if (threads > 0) err = translate::ort_status_text(api, api.SetIntraOpNumThreads(opts, threads));
  if (err.empty()) {
    // With spinning off, idle pool threads sleep instead of busy-waiting, so they take no
    // processor time from the rest of the program between runs.
    err = translate::ort_status_text(api, api.AddSessionConfigEntry(opts, "session.intra_op.allow_spinning", "0"));
  }
  if (err.empty()) err = translate::ort_status_text(api, api.SetSessionGraphOptimizationLevel(opts, ORT_ENABLE_ALL));
  return err;
}

namespace {

// A session of one model from its bytes (the bytes that were checked, never the file again), with its graph folded
// when `fold` is set and the folds apply; a folded graph the runtime refuses gives way to the model as it is.
std::string load_model(const OrtApi& api, const translate::OrtEnvironment& env, std::span<const std::uint8_t> bytes,
                       int threads, bool fold, Model& model) {
  OptionsPtr opts;
  std::string err = translate::ort_status_text(api, api.CreateSessionOptions(opts.put(&api)));
  if (err.empty()) err = set_session_options(api, opts.get(), threads);
  if (!err.empty()) return err;
  const std::optional<FoldedGraph> folded = fold ? fold_graph(bytes) : std::nullopt;
  // A refusal of the folded graph is not reported: the block below overwrites its error with the
  // outcome of loading the original bytes.
  if (folded) {
    err = translate::ort_status_text(api, api.CreateSessionFromArray(env.get(), folded->bytes.data(),
                                                                     folded->bytes.size(), opts.get(),
                                                                     model.session.put(&api)));
  }
  if (!folded || !err.empty()) {
    err = translate::ort_status_text(api, api.CreateSessionFromArray(env.get(), bytes.data(), bytes.size(), opts.get(),
                                                                     model.session.put(&api)));
  }
  if (!err.empty()) return err;
  OrtAllocator* alloc = nullptr;
  err = translate::ort_status_text(api, api.GetAllocatorWithDefaultOptions(&alloc));
  if (!err.empty()) return err;
  char* name = nullptr;
  err = translate::ort_status_text(api, api.SessionGetInputName(model.session.get(), 0, alloc, &name));
  if (!err.empty()) return err;
  // The runtime allocates the name, so it is copied into the string first and then handed back to
  // the same allocator.
  model.input = name;
  (void)alloc->Free(alloc, name);
  err = translate::ort_status_text(api, api.SessionGetOutputName(model.session.get(), 0, alloc, &name));
  if (!err.empty()) return err;
  model.output = name;
  (void)alloc->Free(alloc, name);
  return {};
}

// The dimensions of a tensor shape (empty when the runtime cannot tell them).
std::vector<std::int64_t> dimensions(const OrtApi& api, const OrtTensorTypeAndShapeInfo* info) {
  // A failure gives an empty shape instead of an error. Callers notice it by the number of
  // dimensions: the run checks for 4 or 3, and init then leaves the class count unknown.
  std::size_t n = 0;
  if (!translate::ort_status_text(api, api.GetDimensionsCount(info, &n)).empty()) return {};
  std::vector<std::int64_t> d(n, 0);
  if (n > 0 && !translate::ort_status_text(api, api.GetDimensions(info, d.data(), n)).empty()) return {};
  return d;
}

// A float tensor the runtime gave back, with its shape.
struct Tensor {
  // Owns the memory that `data` points into, so `data` may be read only while this value lives.
  ValuePtr value;
  const float* data = nullptr;
  std::vector<std::int64_t> shape;
};

class OnnxPipeline final : public Pipeline {
 public:
  OnnxPipeline(std::shared_ptr<translate::OrtEnvironment> env, PipelineSettings settings)
      : env_(std::move(env)), api_(&env_->api()), settings_(settings) {}

  // Must succeed before the first run: it fills both sessions, the memory description and the
  // labels that run() relies on. Returns the reason for a failure, or an empty string.
  std::string init(const ModelBytes& bytes) {
    std::string err = load_model(*api_, *env_, bytes.det, settings_.intra_op_threads, settings_.fold_graphs, det_);
    if (!err.empty()) return "the detection model: " + err;
    err = load_model(*api_, *env_, bytes.rec, settings_.intra_op_threads, settings_.fold_graphs, rec_);
    if (!err.empty()) return "the recognition model: " + err;
    if (!err.empty()) return err;
    err = translate::ort_status_text(*api_, api_->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault,
                                                                        mem_.put(api_)));
    if (!err.empty()) return err;
    const std::vector<std::string> list = read_char_list(bytes.chars);
    if (list.empty()) return "the character list holds no characters";
    // The number of classes the recogniser gives: its output's last dimension.
    std::int64_t classes = -1;
    {
      Owned<OrtTypeInfo, &OrtApi::ReleaseTypeInfo> info;
      err = translate::ort_status_text(*api_, api_->SessionGetOutputTypeInfo(rec_.session.get(), 0, info.put(api_)));
      if (!err.empty()) return err;
      const OrtTensorTypeAndShapeInfo* shape = nullptr;
      err = translate::ort_status_text(*api_, api_->CastTypeInfoToTensorInfo(info.get(), &shape));
      if (!err.empty()) return err;
      if (shape != nullptr) {
        const std::vector<std::int64_t> d = dimensions(*api_, shape);
        if (!d.empty()) classes = d.back();
      }
    }
    // A label's index is the recogniser's class number, so the order matters: blank at 0, then the
    // list, then a space if the model has one. For a list of 6 characters, 7 classes means no
    // space class and 8 classes puts the space at index 7. A count that is unknown or not fixed in
    // the model (0 or less) is let through without a space class; any other count is refused,
    // since the labels would not line up.
    labels_.clear();
    labels_.push_back(std::string());  // the blank
    labels_.insert(labels_.end(), list.begin(), list.end());
    const auto n = static_cast<std::int64_t>(list.size());
    if (classes == n + 2) {
      labels_.push_back(" ");
      space_class_ = static_cast<int>(labels_.size()) - 1;
    } else if (classes > 0 && classes != n + 1) {
      return "the recognition model reads " + std::to_string(classes) + " classes but the character list has " +
             std::to_string(n);
    }
    return {};
  }

  // An empty picture gives an empty result without an error. The pixels must be packed RGB rows
  // with no gaps between them; a buffer longer than needed is accepted.
  PipelineResult run(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height) override {
    PipelineResult result;
    if (width == 0 || height == 0) return result;
    // Widened to 64 bits before multiplying: in 32 bits, 65536 x 65536 would wrap to 0 and pass
    // the check.
    if (static_cast<std::uint64_t>(width) * height * 3 > rgb.size()) {
      result.error = "bad picture size";
      return result;
    }
    // Wraps the caller's pixels without copying them. The matrix constructor wants a non-const
    // pointer, hence the cast; the steps below only read from it.
    const cv::Mat img(static_cast<int>(height), static_cast<int>(width), CV_8UC3,
                      const_cast<std::uint8_t*>(rgb.data()));
    std::vector<Quad> boxes;
    result.error = detect(img, boxes);
    if (!result.error.empty()) return result;
    // Region i belongs to box i throughout. A line that is dropped later keeps its polygon and has
    // empty text, so the indexes never shift.
    result.regions.resize(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      result.regions[i].polygon.assign(boxes[i].begin(), boxes[i].end());
    }
    result.error = recognize(img, boxes, result.regions);
    if (!result.error.empty()) result.regions.clear();
    return result;
  }

 private:
  // Feeds one float tensor to the model's first input and fetches its first output. It writes to
  // no member, so several threads may call it at once, as recognize() does, provided each has its
  // own input and output.
  std::string run_model(const Model& m, std::vector<float>& input, const std::int64_t* shape, std::size_t dims,
                        Tensor& out) {
    ValuePtr in;
    // The tensor refers to `input` without copying it, so the vector must neither change nor be
    // resized until the run is over.
    std::string err = translate::ort_status_text(
        *api_, api_->CreateTensorWithDataAsOrtValue(mem_.get(), input.data(), input.size() * sizeof(float), shape,
                                                    dims, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, in.put(api_)));
    if (!err.empty()) return err;
    const char* in_names[] = {m.input.c_str()};
    const char* out_names[] = {m.output.c_str()};
    OrtValue* in_values[] = {in.get()};
    // `out.value` starts out empty, which makes the runtime allocate the output itself; its size
    // need not be known beforehand.
    err = translate::ort_status_text(
        *api_, api_->Run(m.session.get(), nullptr, in_names, in_values, 1, out_names, 1, out.value.put(api_)));
    if (!err.empty()) return err;
    ShapePtr info;
    err = translate::ort_status_text(*api_, api_->GetTensorTypeAndShape(out.value.get(), info.put(api_)));
    if (!err.empty()) return err;
    out.shape = dimensions(*api_, info.get());
    float* data = nullptr;
    err = translate::ort_status_text(*api_,
                                     api_->GetTensorMutableData(out.value.get(), reinterpret_cast<void**>(&data)));
    out.data = data;
    return err;
  }

  // Text detection: the picture scaled so its longer side is at most det_max_side, both sides multiples of 32,
  // channels B, G, R normalised with the ImageNet means and deviations.
  std::string detect(const cv::Mat& img, std::vector<Quad>& boxes) {
    const int w = img.cols, h = img.rows;
    const int longer = std::max(w, h);
    const double ratio =
        longer > static_cast<int>(settings_.det_max_side) ? static_cast<double>(settings_.det_max_side) / longer : 1.0;
    // Each side is cut to a whole number, rounded to the nearest multiple of 32 and kept at 32 or
    // more. With a limit of 960, a 1920 x 1080 picture has ratio 0.5, and 960 x 540 becomes 960 x
    // 544 (540 / 32 = 16.9, rounded to 17). The two sides round separately, so the proportions may
    // change slightly.
    const int rh = std::max(static_cast<int>(std::lround(static_cast<int>(h * ratio) / 32.0)) * 32, 32);
    const int rw = std::max(static_cast<int>(std::lround(static_cast<int>(w * ratio) / 32.0)) * 32, 32);
    cv::Mat small;
    if (rw == w && rh == h) {
      small = img;
    } else {
      cv::resize(img, small, cv::Size(rw, rh), 0, 0, cv::INTER_LINEAR);
    }
    det_input_.resize(static_cast<std::size_t>(3) * rw * rh);
    // Channel c of the input is B, G, R for c = 0, 1, 2: source channel 2 - c.
    static constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
    static constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};
    float scale[3], shift[3];
    // Folds (v / 255 - mean) / std into one multiplication and one addition per value: v * scale +
    // shift.
    for (int c = 0; c < 3; ++c) {
      scale[c] = 1.0f / (255.0f * kStd[c]);
      shift[c] = -kMean[c] / kStd[c];
    }
    const std::size_t plane = static_cast<std::size_t>(rw) * rh;
    float* p0 = det_input_.data();
    float* p1 = p0 + plane;
    float* p2 = p1 + plane;
    for (int y = 0; y < rh; ++y) {
      const std::uint8_t* row = small.ptr<std::uint8_t>(y);
      const std::size_t o = static_cast<std::size_t>(y) * rw;
      for (int x = 0; x < rw; ++x) {
        // The picture interleaves its channels while the model wants three whole planes one after
        // another, so each pixel is spread over p0, p1 and p2.
        p0[o + x] = row[3 * x + 2] * scale[0] + shift[0];
        p1[o + x] = row[3 * x + 1] * scale[1] + shift[1];
        p2[o + x] = row[3 * x + 0] * scale[2] + shift[2];
      }
    }
    const std::int64_t shape[4] = {1, 3, rh, rw};
    Tensor out;
    std::string err = run_model(det_, det_input_, shape, 4, out);
    if (!err.empty()) return err;
    if (out.shape.size() != 4 || out.shape[0] != 1 || out.shape[1] != 1) return "unexpected detection output";
    const int mh = static_cast<int>(out.shape[2]), mw = static_cast<int>(out.shape[3]);
    // Takes both the map's size and the original picture's, because the boxes are used on the
    // unscaled picture from here on.
    boxes = db_boxes(out.data, mw, mh, w, h, settings_);
    return {};
  }

  // One crop of a detected line: the picture inside the box, straightened by a perspective transform (turned a
  // quarter when it is much taller than wide), and the way back from crop pixels to picture pixels.
  struct Crop {
    cv::Mat pixels;        // RGB
    cv::Matx33d back;      // crop (before turning) -> picture
    bool turned = false;   // the crop was turned a quarter counter-clockwise
    int straight_w = 0;    // width of the crop before turning
  };

  static Crop make_crop(const cv::Mat& img, const Quad& q) {
    Crop c;
    const auto dist = [](const PointF& a, const PointF& b) { return std::hypot(a.x - b.x, a.y - b.y); };
    // The longer of each pair of opposite edges sets the crop's size, cut to whole pixels. The
    // minimum of 1 keeps a degenerate box from giving an empty crop or a division by zero in the
    // aspect ratio.
    const int cw = std::max(1, static_cast<int>(std::max(dist(q[0], q[1]), dist(q[2], q[3]))));
    const int ch = std::max(1, static_cast<int>(std::max(dist(q[0], q[3]), dist(q[1], q[2]))));
    const cv::Point2f src[4] = {{q[0].x, q[0].y}, {q[1].x, q[1].y}, {q[2].x, q[2].y}, {q[3].x, q[3].y}};
    // Same corner order as the box: 0 and 1 along the top, 2 and 3 back along the bottom.
    const cv::Point2f dst[4] = {{0.0f, 0.0f},
                                {static_cast<float>(cw), 0.0f},
                                {static_cast<float>(cw), static_cast<float>(ch)},
                                {0.0f, static_cast<float>(ch)}};
    const cv::Mat m = cv::getPerspectiveTransform(src, dst);
    cv::warpPerspective(img, c.pixels, m, cv::Size(cw, ch), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    const cv::Mat inv = m.inv();
    c.back = cv::Matx33d(inv);
    c.straight_w = cw;
    // A crop 30 wide and 45 high is just tall enough (1.5) and becomes 45 x 30. `back` and
    // `straight_w` still describe the crop before the turn; to_picture() undoes the turn first.
    if (static_cast<double>(ch) / cw >= 1.5) {
      cv::rotate(c.pixels, c.pixels, cv::ROTATE_90_COUNTERCLOCKWISE);
      c.turned = true;
    }
    return c;
  }

  // A point of the (possibly turned) crop back in picture pixels.
  static PointF to_picture(const Crop& c, float x, float y) {
    double sx = x, sy = y;
    // With a straight width of 30, the turned point (10, 5) goes back to the straight point (25,
    // 10).
    if (c.turned) {  // turned crop (x', y') is straight crop (w - y', x')
      sx = c.straight_w - static_cast<double>(y);
      sy = x;
    }
    const cv::Vec3d v = c.back * cv::Vec3d(sx, sy, 1.0);
    // Division by the third coordinate completes the perspective mapping; a zero there is replaced
    // by 1 to avoid dividing by it.
    const double d = v[2] != 0.0 ? v[2] : 1.0;
    return PointF{static_cast<float>(v[0] / d), static_cast<float>(v[1] / d)};
  }

  // Line recognition: crops of height 48, batched by aspect ratio, each batch as wide as its widest crop (at least
  // 320); values (x / 255 - 0.5) / 0.5 in the order B, G, R; zero padding on the right. Up to rec_runs batches run
  // at once.
  std::string recognize(const cv::Mat& img, const std::vector<Quad>& boxes, std::vector<TextRegion>& regions) {
    const std::size_t n = boxes.size();
    if (n == 0) return {};
    std::vector<Crop> crops;
    crops.reserve(n);
    for (const Quad& q : boxes) crops.push_back(make_crop(img, q));
    // Ascending aspect ratio; a crop narrower than 320 at 48 high is padded to 320 like the rest.
    constexpr int kH = 48;
    std::vector<double> ratio(n);
    for (std::size_t i = 0; i < n; ++i) {
      // The floor of 320 / 48 makes all short lines equal in ratio, so they share batches.
      ratio[i] = std::max(320.0 / kH, static_cast<double>(crops[i].pixels.cols) / crops[i].pixels.rows);
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Sorts indexes instead of crops; `order` later leads each result back to its own region.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ratio[a] < ratio[b]; });
    std::vector<double> sorted(n);
    for (std::size_t i = 0; i < n; ++i) sorted[i] = ratio[order[i]];
    const auto batches = rec_batches(sorted, std::max<std::uint32_t>(1, settings_.rec_batch));
    // One recognition run: crops [start, end) of `order`, its input and, once run, its output.
    struct Job {
      std::size_t start = 0, end = 0;
      int bw = 0;
      std::vector<float> input;
      std::vector<int> widths;
      Tensor out;
      std::string err;
    };
    std::vector<Job> jobs(batches.size());
    cv::Mat resized;
    for (std::size_t j = 0; j < batches.size(); ++j) {
      Job& job = jobs[j];
      job.start = batches[j].first;
      job.end = batches[j].second;
      // The ratios ascend, so the last crop of the batch is its widest and sets the width for all
      // of them.
      const double max_ratio = ratio[order[job.end - 1]];
      job.bw = static_cast<int>(kH * max_ratio);
      const int bw = job.bw;
      const std::size_t count = job.end - job.start;
      const std::size_t plane = static_cast<std::size_t>(kH) * bw;
      // Filled with 0, which is mid-grey after normalisation (127.5 on the 0 to 255 scale); pixels
      // right of a crop's own width keep this value.
      job.input.assign(count * 3 * plane, 0.0f);
      job.widths.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        const Crop& c = crops[order[job.start + i]];
        const double own = static_cast<double>(c.pixels.cols) / c.pixels.rows;
        // The batch width is cut down while this one is rounded up, so the clamp is needed: a 101
        // x 10 crop gives 484.8, hence a batch width of 484 and an own width of 485, which would
        // write past the row's end.
        const int rw = std::clamp(static_cast<int>(std::ceil(kH * own)), 1, bw);
        job.widths[i] = rw;
        cv::resize(c.pixels, resized, cv::Size(rw, kH), 0, 0, cv::INTER_LINEAR);
        float* b = job.input.data() + i * 3 * plane;
        float* g = b + plane;
        float* r = g + plane;
        for (int y = 0; y < kH; ++y) {
          const std::uint8_t* row = resized.ptr<std::uint8_t>(y);
          const std::size_t o = static_cast<std::size_t>(y) * bw;
          for (int x = 0; x < rw; ++x) {
            r[o + x] = row[3 * x + 0] * (2.0f / 255.0f) - 1.0f;
            g[o + x] = row[3 * x + 1] * (2.0f / 255.0f) - 1.0f;
            b[o + x] = row[3 * x + 2] * (2.0f / 255.0f) - 1.0f;
          }
        }
      }
    }
    const auto run_job = [this](Job& job) {
      const std::int64_t shape[4] = {static_cast<std::int64_t>(job.end - job.start), 3, kH, job.bw};
      job.err = run_model(rec_, job.input, shape, 4, job.out);
    };
    // The runs share the session's thread pool: while one run is in a step too small to spread over the pool, the
    // other keeps the threads busy.
    const std::size_t workers = std::min<std::size_t>(std::max<std::uint32_t>(settings_.rec_runs, 1), jobs.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      // The atomic counter hands each job index to exactly one worker, so no two threads touch the
      // same job and the vector needs no lock.
      for (std::size_t j = next++; j < jobs.size(); j = next++) run_job(jobs[j]);
    };
    std::vector<std::thread> others;
    for (std::size_t w = 1; w < workers; ++w) {
      try {
        others.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // no thread to spare: this one runs the rest
      }
    }
    // The calling thread works too, so all jobs get done even if no other thread could be started.
    work();
    // The workers hold references to local variables, so they must be joined before any return and
    // before the jobs are read.
    for (std::thread& t : others) t.join();
    for (Job& job : jobs) {
      const std::size_t start = job.start;
      const std::size_t count = job.end - job.start;
      const int bw = job.bw;
      const std::vector<int>& widths = job.widths;
      Tensor& out = job.out;
      // The first failed batch ends the reading; run() then clears the regions, so no partly read
      // picture gets out.
      if (!job.err.empty()) return job.err;
      if (out.shape.size() != 3 || out.shape[0] != static_cast<std::int64_t>(count) || out.shape[1] <= 0) {
        return "unexpected recognition output";
      }
      const int steps = static_cast<int>(out.shape[1]);
      const int classes = static_cast<int>(out.shape[2]);
      // Input pixels covered by one output step: a batch 320 wide with 40 steps has 8 pixels a
      // step.
      const float step_px = static_cast<float>(bw) / static_cast<float>(steps);
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t idx = order[start + i];
        const CtcLine line = ctc_decode(out.data + i * static_cast<std::size_t>(steps) * classes, steps, classes,
                                        labels_, space_class_, settings_.rec_space_threshold);
        TextRegion& region = regions[idx];
        if (line.chars.empty() || line.score < settings_.rec_drop_score) continue;
        region.text = line.text;
        const Crop& c = crops[idx];
        // Undoes the resize to height 48: a 100 x 24 crop was read at width 200, so spans shrink
        // by 0.5 to crop pixels. The height needs no factor, as each box spans the whole crop.
        const float to_crop = static_cast<float>(c.pixels.cols) / static_cast<float>(widths[i]);
        const float ch = static_cast<float>(c.pixels.rows);
        const auto spans = char_spans(line, step_px, static_cast<float>(widths[i]));
        region.char_boxes.reserve(spans.size());
        for (const auto& [l, r] : spans) {
          const float x0 = l * to_crop, x1 = r * to_crop;
          region.char_boxes.push_back(
              Polygon{to_picture(c, x0, 0.0f), to_picture(c, x1, 0.0f), to_picture(c, x1, ch), to_picture(c, x0, ch)});
        }
      }
    }
    return {};
  }

  // Declared first, so it is ready when api_ is taken from it and is destroyed last, after the
  // sessions and other runtime handles below.
  std::shared_ptr<translate::OrtEnvironment> env_;
  const OrtApi* api_;
  PipelineSettings settings_;
  Model det_;
  Model rec_;
  MemInfoPtr mem_;
  std::vector<std::string> labels_;
  int space_class_ = -1;
  // Kept between runs to reuse its memory, which is why two runs of one pipeline must not overlap.
  std::vector<float> det_input_;
};

}  // namespace

// Returns either a fully initialised pipeline with an empty error, or null with the reason; a
// pipeline whose init fails is destroyed here.
BuildResult build_onnx_pipeline(std::shared_ptr<translate::OrtEnvironment> env, const ModelBytes& bytes,
                                const PipelineSettings& settings) {
  if (env == nullptr) return {nullptr, "no ONNX Runtime environment"};
  auto p = std::make_shared<OnnxPipeline>(std::move(env), settings);
  std::string err = p->init(bytes);
  if (!err.empty()) return {nullptr, err};
  return {p, {}};
}

}  // namespace ocr_paddle
