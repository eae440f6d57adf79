// The folded detection and recognition graphs compute what the installed models compute: the same outputs on the
// same input (to float rounding) and the same reading of rendered subtitles; bytes that are no model are left alone.
#include <gtest/gtest.h>

#include <onnxruntime_c_api.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ocr/picture.h"
#include "ocr_paddle/graph_fold.h"
#include "ocr_paddle/models.h"
#include "ocr_paddle/recognizer.h"
#include "ort_env/ort_env.h"
#include "subtitle_frames/subtitle_frames.h"

using namespace ocr_paddle;

namespace {

// The folder is compiled in through QV_OCR_MODELS_DIR; these tests read real model files from it.
const std::filesystem::path kAssets = QV_OCR_MODELS_DIR;

std::vector<std::uint8_t> read_all(const std::filesystem::path& p) {
  // A file that can't be opened reads as no bytes at all, so callers check for an empty result.
  std::ifstream f(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The first output of a model on one input (one thread, every graph optimisation, as the pipeline runs it).
std::vector<float> run_once(const translate::OrtEnvironment& env, const void* bytes, std::size_t size,
                            std::vector<float> input, std::vector<std::int64_t> shape) {
  // A status text is empty on success, so a failing check below prints the runtime's own message.
  // EXPECT doesn't leave the function, which is why the two steps that later ones depend on return
  // early by hand.
  const OrtApi& api = env.api();
  translate::OrtOwned<OrtSessionOptions, &OrtApi::ReleaseSessionOptions> opts;
  EXPECT_EQ(translate::ort_status_text(api, api.CreateSessionOptions(opts.put(&api))), "");
  EXPECT_EQ(set_session_options(api, opts.get(), 1), "");
  translate::OrtOwned<OrtSession, &OrtApi::ReleaseSession> session;
  const std::string err =
      translate::ort_status_text(api, api.CreateSessionFromArray(env.get(), bytes, size, opts.get(), session.put(&api)));
  EXPECT_EQ(err, "");
  // A model the runtime refuses gives an empty output, which the caller's checks on size and
  // emptiness then report.
  if (!err.empty()) return {};
  OrtAllocator* alloc = nullptr;
  EXPECT_EQ(translate::ort_status_text(api, api.GetAllocatorWithDefaultOptions(&alloc)), "");
  // Both names are allocated by `alloc` and have to be given back to it, but only after Run, which
  // reads them through `ins` and `outs`.
  char* in_name = nullptr;
  char* out_name = nullptr;
  EXPECT_EQ(translate::ort_status_text(api, api.SessionGetInputName(session.get(), 0, alloc, &in_name)), "");
  EXPECT_EQ(translate::ort_status_text(api, api.SessionGetOutputName(session.get(), 0, alloc, &out_name)), "");
  translate::OrtOwned<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo> mem;
  EXPECT_EQ(translate::ort_status_text(api, api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, mem.put(&api))),
            "");
  translate::OrtOwned<OrtValue, &OrtApi::ReleaseValue> in, out;
  // The tensor refers to the memory of `input` instead of copying it, so the vector must stay
  // alive and unchanged until Run is done. The length is given in bytes, not in floats.
  EXPECT_EQ(translate::ort_status_text(
                api, api.CreateTensorWithDataAsOrtValue(mem.get(), input.data(), input.size() * sizeof(float),
                                                        shape.data(), shape.size(),
                                                        ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, in.put(&api))),
            "");
  const char* ins[] = {in_name};
  const char* outs[] = {out_name};
  OrtValue* in_values[] = {in.get()};
  // `out` is still empty here, which tells Run to allocate the output itself; the caller needn't
  // know its shape.
  EXPECT_EQ(translate::ort_status_text(api, api.Run(session.get(), nullptr, ins, in_values, 1, outs, 1, out.put(&api))),
            "");
  (void)alloc->Free(alloc, in_name);
  (void)alloc->Free(alloc, out_name);
  if (out.get() == nullptr) return {};
  translate::OrtOwned<OrtTensorTypeAndShapeInfo, &OrtApi::ReleaseTensorTypeAndShapeInfo> info;
  EXPECT_EQ(translate::ort_status_text(api, api.GetTensorTypeAndShape(out.get(), info.put(&api))), "");
  std::size_t n = 0;
  EXPECT_EQ(translate::ort_status_text(api, api.GetTensorShapeElementCount(info.get(), &n)), "");
  float* data = nullptr;
  EXPECT_EQ(translate::ort_status_text(api, api.GetTensorMutableData(out.get(), reinterpret_cast<void**>(&data))), "");
  // The values belong to `out`, which is released on return, so they are copied.
  return std::vector<float>(data, data + n);
}

// A rendered subtitle area sampled to h x w, channels first, values around -2..2 (the models' normalised range).
std::vector<float> subtitle_input(std::size_t h, std::size_t w) {
  const subtitle_frames::Frame f = subtitle_frames::render(subtitle_frames::text_set(1).front());
  auto crop = ocr::crop_area(f.rgba.data(), f.rgba.size(), f.width, f.height, subtitle_frames::kAreaX,
                             subtitle_frames::kAreaY, subtitle_frames::kAreaW, subtitle_frames::kAreaH);
  std::vector<float> v(3 * h * w);
  // Without a crop the input stays all zeros but keeps the right size.
  if (!crop) return v;
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w; ++x) {
        // Takes the nearest source pixel by integer division. A crop 96 high sampled to h = 48
        // reads row 94 for y = 47; as y < h, the result stays below the crop's height.
        const std::size_t sy = y * crop->height / h, sx = x * crop->width / w;
        const std::uint8_t p = crop->rgba[(sy * crop->width + sx) * 4 + c];
        // A byte of 0 becomes -0.45 / 0.225 = -2 and 255 becomes 0.55 / 0.225, about 2.44. The
        // index lays out whole colour planes one after another: for 48 x 480 the second one starts
        // at 48 * 480 = 23040. Alpha is never read, as c stops at 2.
        v[(c * h + y) * w + x] = (p / 255.0f - 0.45f) / 0.225f;
      }
    }
  }
  return v;
}

TEST(GraphFold, InstalledModelsFoldAndGiveTheSameOutputs) {
  translate::OrtEnvironmentResult env = translate::ort_environment();
  ASSERT_TRUE(env) << env.error;
  struct Case {
    const char* file;
    std::vector<std::int64_t> shape;
  };
  // Both at about a subtitle's size: the recognition model's class probabilities per step, the detection model's
  // text probability per pixel.
  const Case cases[] = {{"ch_PP-OCRv4_rec_infer.onnx", {1, 3, 48, 480}},
                        {"ch_PP-OCRv4_det_infer.onnx", {1, 3, 96, 640}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<std::uint8_t> bytes = read_all(kAssets / c.file);
    ASSERT_FALSE(bytes.empty());
    const std::optional<FoldedGraph> folded = fold_graph(bytes);
    ASSERT_TRUE(folded.has_value());
    // Without a lower bound, a fold that changed next to nothing would pass the comparison below.
    EXPECT_GE(folded->folds, 50u);
    const std::vector<float> input =
        subtitle_input(static_cast<std::size_t>(c.shape[2]), static_cast<std::size_t>(c.shape[3]));
    const std::vector<float> a = run_once(*env.env, bytes.data(), bytes.size(), input, c.shape);
    const std::vector<float> b = run_once(*env.env, folded->bytes.data(), folded->bytes.size(), input, c.shape);
    // Checked before the loop, which indexes both outputs with the same i.
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    double worst = 0.0, largest = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      worst = std::max(worst, static_cast<double>(std::fabs(a[i] - b[i])));
      largest = std::max(largest, static_cast<double>(std::fabs(a[i])));
    }
    // Two outputs that are close to zero everywhere would agree whatever the fold did.
    EXPECT_GT(largest, 0.05) << "the subtitle gives the model something to answer";
    // The tolerance grows with the output but not below a scale of 1: a largest value of 0.9
    // allows 0.001, one of 20 allows 0.02.
    EXPECT_LT(worst, 1e-3 * std::max(largest, 1.0));
  }
}

TEST(GraphFold, FoldedPipelineReadsSubtitlesAsTheModelsAsTheyAre) {
  ModelSource plain = default_model_source();
  plain.pipeline.intra_op_threads = 2;
  plain.pipeline.fold_graphs = false;
  // Copied after the thread count is set, so that folding is the only setting in which the two
  // pipelines differ.
  ModelSource folded = plain;
  folded.pipeline.fold_graphs = true;
  EnsureResult a = load_installed_models(kAssets, plain);
  EnsureResult b = load_installed_models(kAssets, folded);
  ASSERT_TRUE(a) << a.error.text();
  ASSERT_TRUE(b) << b.error.text();
  std::size_t compared = 0;
  for (const subtitle_frames::Spec& spec : subtitle_frames::text_set(8)) {
    const subtitle_frames::Frame f = subtitle_frames::render(spec);
    auto crop = ocr::crop_area(f.rgba.data(), f.rgba.size(), f.width, f.height, subtitle_frames::kAreaX,
                               subtitle_frames::kAreaY, subtitle_frames::kAreaW, subtitle_frames::kAreaH);
    ASSERT_TRUE(crop.has_value());
    std::vector<std::uint8_t> rgb;
    rgb.reserve(crop->rgba.size() / 4 * 3);
    // Drops the alpha byte: each step of 4 copies the 3 bytes from i up to, not including, i + 3.
    // The bound i + 3 < size keeps an incomplete last pixel out.
    for (std::size_t i = 0; i + 3 < crop->rgba.size(); i += 4) rgb.insert(rgb.end(), &crop->rgba[i], &crop->rgba[i] + 3);
    const PipelineResult ra = a.pipeline->run(rgb, crop->width, crop->height);
    const PipelineResult rb = b.pipeline->run(rgb, crop->width, crop->height);
    ASSERT_TRUE(ra.ok()) << ra.error;
    ASSERT_TRUE(rb.ok()) << rb.error;
    // Has to stop the test on a difference, since the loop uses one index for both lists; the same
    // goes for the polygon sizes below.
    ASSERT_EQ(ra.regions.size(), rb.regions.size()) << subtitle_frames::describe(spec);
    for (std::size_t i = 0; i < ra.regions.size(); ++i) {
      EXPECT_EQ(ra.regions[i].text, rb.regions[i].text) << subtitle_frames::describe(spec);
      ASSERT_EQ(ra.regions[i].polygon.size(), rb.regions[i].polygon.size());
      for (std::size_t k = 0; k < ra.regions[i].polygon.size(); ++k) {
        // The text must match exactly, but corners may move by up to one pixel, as folding may
        // change the rounding of the probabilities they come from.
        EXPECT_NEAR(ra.regions[i].polygon[k].x, rb.regions[i].polygon[k].x, 1.0);
        EXPECT_NEAR(ra.regions[i].polygon[k].y, rb.regions[i].polygon[k].y, 1.0);
      }
      ++compared;
    }
  }
  // If neither pipeline found a region, every comparison above would be skipped and the test would
  // pass on nothing. Eight rendered frames should give at least one region each on average.
  EXPECT_GE(compared, 8u);
}

TEST(GraphFold, BytesThatAreNoFoldableModelAreLeftAlone) {
  const std::vector<std::uint8_t> model = read_all(kAssets / "ch_PP-OCRv4_rec_infer.onnx");
  ASSERT_GT(model.size(), 1000u);
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},                                                               // nothing
      {0xFF, 0xFF, 0xFF},                                               // a key that never ends
      {0x3A, 0x05, 0x0A},                                               // a graph longer than the bytes
      std::vector<std::uint8_t>(model.begin(), model.begin() + 5000),  // a model cut short
      {0x08, 0x07},                                                     // a model with no graph
      {0x3A, 0x02, 0x22, 0x00},                                         // a graph with nothing to fold
  };
  // Each input has to come back as "nothing folded", without a crash; the index in the message
  // says which one didn't.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_FALSE(fold_graph(cases[i]).has_value()) << "case " << i;
  }
}

}  // namespace
