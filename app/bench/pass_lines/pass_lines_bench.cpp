// One reading pass on a 1080p frame with three areas (the stacked "subtitles", a centred and a plain area) on the
// memory-hit path: frames alternate between two sets of known lines, so every pass commits and answers three lines
// from a 100k-entry memory. The recogniser replays what the system OCR read from those crops. Beside it, in the same
// run: the bare system OCR calls on the three crops, and the whole pass with the system OCR. Goal: the pass <= 16 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/pass.h"
#include "memory/keys.h"
#include "memory/memory.h"
#include "ocr_system/windows_ocr.h"
#include "support/corpus.h"
#include "text_render/render.h"

namespace {

// Drops the events of a pass, so the measured time holds no work for handling them.
struct NullSink final : capture::EventSink {
  void emit(std::string, json::Value) override {}
};

// The English lines drawn on one frame and the Arabic stored for them. `subtitles` and
// `subtitles_ar` pair up by index, and both need two entries, since the code reads indexes 0 and 1
// without a check.
struct Shown {
  std::vector<std::string> subtitles;
  std::string centre;
  std::string notice;
  std::string centre_ar, notice_ar;
  std::vector<std::string> subtitles_ar;
};

// No line appears in both sets, so switching frames changes the text in all three areas. The texts
// go into the memory file unescaped, so a quote or backslash here would break its JSON.
const Shown kShown[2] = {
    {{"Where have you been all this time?", "I waited for hours at the old station."},
     "Meet me at the harbour tonight.",
     "Find the red car.",
     "قابلني عند الميناء الليلة.",
     "ابحث عن السيارة الحمراء.",
     {"أين كنت طوال هذا الوقت؟", "انتظرت ساعات في المحطة القديمة."}},
    {{"We should leave before the storm.", "The roads will close after dark."},
     "Bring the money to the docks.",
     "Lose the police.",
     "أحضر المال إلى الأرصفة.",
     "تخلص من الشرطة.",
     {"يجب أن نغادر قبل العاصفة.", "ستغلق الطرق بعد حلول الظلام."}},
};

// Draws one set of lines at places that must stay inside the areas configured in World; moving a
// baseline means checking it against those fractions.
std::shared_ptr<capture::CapturedFrame> render(const Shown& s, std::uint64_t seq) {
  text_render::Font font(text_render::dejavu("DejaVuSans.ttf"));
  text_render::Canvas canvas(1920, 1080, {24, 30, 40});
  // A block of another colour at y 600 to 760, between the centre area (ends at 486) and the
  // subtitles (start at about 842), so it lies in no area.
  canvas.fill(300, 600, 700, 160, {70, 90, 60});
  // Splits the free width evenly: a text measured at 700 px starts at x = (1920 - 700) / 2 = 610.
  const auto centred = [&](const std::string& text, int baseline, int px) {
    font.draw(canvas, text, (1920 - font.measure(text, px)) / 2, baseline, px, {235, 235, 235});
  };
  centred(s.subtitles[0], 930, 42);
  centred(s.subtitles[1], 990, 42);
  centred(s.centre, 420, 40);
  font.draw(canvas, s.notice, 1200, 95, 34, {235, 235, 235});
  auto f = std::make_shared<capture::CapturedFrame>();
  f->w = canvas.width;
  f->h = canvas.height;
  f->pixels = std::move(canvas.rgba);
  f->seq = seq;
  return f;
}

// Position and size are fractions of the frame, not pixels; the id serves as the name too.
config::Area area(std::string id, double x, double y, double w, double h, bool centred = false) {
  config::Area a;
  a.id = a.name = std::move(id);
  a.x = x;
  a.y = y;
  a.w = w;
  a.h = h;
  a.centered_only = centred;
  return a;
}

// Answers every picture it has seen with what the system OCR read from it (keyed by size and a sample of bytes).
class Replay final : public ocr::Recognizer {
 public:
  // Keeps only a reference, so `real` must outlive this object.
  explicit Replay(const ocr::Recognizer& real) : real_(real) {}
  // While true, calls go through to the real recogniser and their results are stored; once false,
  // answers come from the stored results alone.
  bool recording = true;
  mutable std::size_t misses = 0;

  ocr::WordsResult recognize(ocr::PictureBytes bgra, std::uint32_t w, std::uint32_t h) const override {
    const auto k = key(bgra, w, h);
    std::lock_guard lock(m_);
    // A picture seen again while recording is read again, and the newer result replaces the stored
    // one.
    if (recording) return words_.insert_or_assign(k, real_.recognize(bgra, w, h)).first->second;
    if (auto it = words_.find(k); it != words_.end()) return it->second;
    // An unknown picture gives an empty but successful result, so the pass carries on with no text
    // there; the count is what reveals it.
    ++misses;
    return std::vector<ocr::RecognizedWord>{};
  }
  std::uint32_t max_side() const override { return real_.max_side(); }
  // Works as recognize() does but with its own map, because the same picture has the same key in
  // both and the result types differ.
  ocr::LinesResult recognize_lines(ocr::PictureBytes bgra, std::uint32_t w, std::uint32_t h) const override {
    const auto k = key(bgra, w, h);
    std::lock_guard lock(m_);
    if (recording) return lines_.insert_or_assign(k, real_.recognize_lines(bgra, w, h)).first->second;
    if (auto it = lines_.find(k); it != lines_.end()) return it->second;
    ++misses;
    return std::vector<ocr::RecognizedLine>{};
  }
  bool is_ready() const override { return true; }

 private:
  // Samples every 61st byte to stay cheap. As 61 is odd, the samples move through all four
  // channels (offsets 0, 61, 122, 183 are channels 0, 1, 2, 3). Pictures of one size that differ
  // only in bytes between the samples share a key.
  static std::uint64_t key(ocr::PictureBytes b, std::uint32_t w, std::uint32_t h) {
    std::uint64_t x = 1469598103934665603ull ^ (std::uint64_t(w) << 32 | h);
    for (std::size_t i = 0; i < b.size(); i += 61) x = (x ^ b[i]) * 1099511628211ull;
    return x ^ b.size();
  }
  const ocr::Recognizer& real_;
  mutable std::mutex m_;
  mutable std::map<std::uint64_t, ocr::WordsResult> words_;
  mutable std::map<std::uint64_t, ocr::LinesResult> lines_;
};

// Built on first use and then shared by the benchmarks, so loading the engine is paid once. It
// lives until the program ends, which lets Replay hold a reference to its recogniser.
ocr::OcrEngines& system_ocr() {
  static ocr::OcrEngines engines = [] {
    auto made = windows_ocr::new_english_engine();
    if (!made.ok()) throw std::runtime_error(made.error().message);
    return std::move(made).value();
  }();
  return engines;
}

// An engine with its memory, queues and frames in a temporary folder. The engine's clock captures
// `this`, so a World must stay where it was built.
struct World {
  std::filesystem::path dir;
  // Moved only by pass(), so the engine sees the same time between passes however fast the machine
  // is.
  engine::Instant now{std::chrono::hours(1000)};
  std::optional<engine::Engine> e;
  std::optional<engine::Receiver<engine::TranslateJob>> jobs;
  std::optional<engine::Receiver<engine::CoverJob>> covers;
  std::shared_ptr<capture::CapturedFrame> frames[2];
  std::size_t answered = 0;  // lines answered from the memory

  World() {
    dir = std::filesystem::temp_directory_path() / ("qv-pass-lines-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "db");
    {
      // The inner scope closes the stream, and so flushes the file, before the MemoryContext is
      // made over the same folder.
      std::ofstream out(dir / "db" / "memory-ar.dat");
      for (const Shown& s : kShown) {
        const auto line = [&](const std::string& en, const std::string& ar) {
          out << R"({"en":")" << en << R"(","ar":")" << ar << R"(","source":"deepl"})" << "\n";
        };
        line(s.centre, s.centre_ar);
        line(s.notice, s.notice_ar);
        for (std::size_t i = 0; i < 2; ++i) line(s.subtitles[i], s.subtitles_ar[i]);
      }
    }
    engine::Clocks clocks{[this] { return now; }, [] { return std::chrono::system_clock::now(); }};
    engine::EngineSetup setup;
    setup.paths = {dir, dir / "db", dir / "settings.json"};
    config::Config cfg;
    // pass() moves the clock by 100 ms, more than both the interval and the stable time set here.
    cfg.timing_custom = true;
    cfg.interval_ms = 33;
    cfg.stable_ms = 80;
    // On the 1920 x 1080 frame the subtitles span y 842 to 1037 (baselines 930 and 990), the
    // centre y 324 to 486 (baseline 420), and the notices x 1152 to 1824, y 32 to 119 (text at
    // 1200, 95).
    cfg.areas = {area("subtitles", 0.1, 0.78, 0.8, 0.18), area("center", 0.0, 0.3, 1.0, 0.15, true),
                 area("notices", 0.6, 0.03, 0.35, 0.08)};
    setup.settings = std::make_shared<engine::SharedSettings>(std::move(cfg));
    setup.shared = std::make_shared<capture::EngineShared>();
    setup.memory = std::make_shared<memory::MemoryContext>(dir / "db", "ar", clocks);
    {
      // The lock is held for the whole fill and released at the end of this scope, before the
      // engine runs.
      auto m = setup.memory->lock();
      bench_support::Corpus corpus;
      for (int i = 0; i < 100000; ++i) {
        std::string en = corpus.line();
        memory::add_entry(*m, memory::normalize_key(en), memory::Entry{en, "t", "deepl", std::nullopt, {}});
      }
    }
    setup.sink = std::make_shared<NullSink>();
    setup.context = std::make_shared<engine::EngineContext>(clocks);
    // The engine gets the sending ends; the receivers stay here for pass() to empty.
    auto [tx, trx] = engine::make_channel<engine::TranslateJob>();
    auto [cx, crx] = engine::make_channel<engine::CoverJob>();
    jobs.emplace(std::move(trx));
    covers.emplace(std::move(crx));
    e.emplace(engine::Engine{{}, std::move(tx), std::move(cx), std::nullopt, std::move(setup),
                             std::make_shared<engine::LatestJobs>(), 0});
    // `setup` has been moved into the engine by now, so the context is reached through `e`.
    e->pass = engine::load_text_sizes(dir, *e->setup.context);
    // Drawn once here, so rendering stays out of the measured passes.
    frames[0] = render(kShown[0], 1);
    frames[1] = render(kShown[1], 2);
  }
  ~World() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Steps the clock, runs one pass on frame 0 (even i) or 1 (odd i), then empties both queues so
  // they don't grow from pass to pass. Emptying them is part of the measured time.
  void pass(std::size_t i, const ocr::OcrEngines& engines) {
    now += std::chrono::milliseconds(100);
    e->setup.context->pass_number = 0;  // the plain area is read in every pass measured
    engine::run_pass(*e, engine::FrameInput{frames[i % 2], &engines});
    std::optional<engine::CoverJob> c;
    while (covers->try_recv(c) == engine::RecvStatus::Message) answered += std::holds_alternative<engine::CoverJob::Line>(c->kind);
    // Translation jobs are taken out and dropped; nothing here answers them.
    std::optional<engine::TranslateJob> j;
    while (jobs->try_recv(j) == engine::RecvStatus::Message) {
    }
  }
};

void BM_PassMemoryHits(benchmark::State& st) {
  World w;
  ocr::OcrEngines engines;
  engines.recognizer = std::make_unique<Replay>(*system_ocr().recognizer);
  auto* r = static_cast<Replay*>(engines.recognizer.get());
  // Shows frames 0, 1, 0, 1, so each is read twice, the second time after the other frame.
  for (std::size_t i = 0; i < 4; ++i) w.pass(i, engines);  // recorded
  r->recording = false;
  w.answered = 0;
  // Starts again at frame 0; the warm-up ended on frame 1, so the text changes from the first
  // measured pass on.
  std::size_t i = 0;
  for (auto _ : st) w.pass(i++, engines);
  st.counters["lines_answered_per_pass"] = double(w.answered) / double(i);
  // Above 0, some pictures were answered as empty and the timing no longer stands for three full
  // readings.
  st.counters["replay_misses"] = double(r->misses);
  st.counters["goal_ms"] = 16;
}
BENCHMARK(BM_PassMemoryHits)->Unit(benchmark::kMillisecond);

// World serves only for its first frame here. Cropping and the channel swap happen before the
// loop, so the time is that of three recogniser calls.
void BM_BareSystemOcrOnTheThreeCrops(benchmark::State& st) {
  World w;
  const auto& f = *w.frames[0];
  const config::Area areas[] = {area("subtitles", 0.1, 0.78, 0.8, 0.18), area("center", 0.0, 0.3, 1.0, 0.15),
                                area("notices", 0.6, 0.03, 0.35, 0.08)};
  std::vector<ocr::RgbaPicture> crops;
  for (const auto& a : areas) {
    auto c = ocr::crop_area(f.pixels.data(), f.pixels.size(), f.w, f.h, a.x, a.y, a.w, a.h);
    for (std::size_t p = 0; p + 3 < c->rgba.size(); p += 4) std::swap(c->rgba[p], c->rgba[p + 2]);  // to B, G, R, A
    crops.push_back(std::move(*c));
  }
  const ocr::Recognizer& real = *system_ocr().recognizer;
  for (auto _ : st) {
    for (const auto& c : crops) benchmark::DoNotOptimize(real.recognize(c.rgba, c.width, c.height));
  }
}
BENCHMARK(BM_BareSystemOcrOnTheThreeCrops)->Unit(benchmark::kMillisecond);

// The same alternating frames with live OCR and no warm-up, so the count per pass includes the
// very first pass of a new engine.
void BM_PassWithSystemOcr(benchmark::State& st) {
  World w;
  std::size_t i = 0;
  for (auto _ : st) w.pass(i++, system_ocr());
  st.counters["lines_answered_per_pass"] = double(w.answered) / double(i);
}
BENCHMARK(BM_PassWithSystemOcr)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
