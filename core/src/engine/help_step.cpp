/*
 * Reads the help box from the frame and shows its translated view. help_box_step checks that the
 * pass can have one, finds the box, has read_help_area read it or reuse the last reading, and
 * builds the view; where a check fails the help is cleared instead.
 */
#include "engine/help_step.h"

#include <algorithm>
#include <cstdlib>

#include "config/access.h"
#include "config/types.h"
#include "engine/help_view.h"
#include "engine/menu_text.h"
#include "screens/frame_tests.h"

namespace engine {

namespace {

helpbox::Frame help_frame(const capture::CapturedFrame& f) { return {f.pixels, f.w, f.h}; }

bool help_area_on(const config::Config& cfg) {
  return std::any_of(cfg.areas.begin(), cfg.areas.end(),
                     [](const config::Area& a) { return a.id == "help" && a.enabled; });
}

}  // namespace

// The secondary engines are used if reader_for agrees for the key and their recogniser is ready,
// otherwise the caller's own. The result refers into `engines`, which must outlive it.
const ocr::OcrEngines& pick_for(const config::Config& cfg, const ocr::OcrEngines& engines, std::string_view key) {
  const ocr::OcrEngines* model = engines.secondary.get();
  if (config::reader_for(cfg, key) && model && model->recognizer && model->recognizer->is_ready()) return *model;
  return engines;
}

std::optional<helpbox::HelpBoxRead> read_help_area(PassRun& run, const helpbox::PxRect& box) {
  const capture::CapturedFrame& frame = run.frame;
  const double W = frame.w, H = frame.h;
  const screens::Look small = screens::crop_small(screens::FrameView{frame.pixels, frame.w, frame.h},
                                                  screens::Rect{box.x / W, box.y / H, box.w / W, box.h / H});
  capture::EngineShared& shared = *run.engine.setup.shared;
  return shared.help_box.update([&](std::optional<capture::HelpBoxCache>& cache) {
    if (cache && cache->sample.size() == small.size() && !small.empty()) {
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i < small.size(); ++i) sum += std::abs(int(small[i]) - int(cache->sample[i]));
      // Integer mean: over 100 samples a summed difference of 599 gives 5 and reuses the reading,
      // 600 gives 6 and reads again. A reuse leaves the stored sample alone, so slow changes add
      // up against the last real reading. A stored reading of nothing is reused as well.
      if (sum / small.size() < 6) return cache->read;
    }
    std::optional<helpbox::HelpBoxRead> read =
        helpbox::read_help_box(pick_for(run.settings, *run.recogniser, "area:help"), help_frame(frame), box);
    cache = capture::HelpBoxCache{small, read};
    return read;
  });
}

void help_box_step(PassRun& run) {
  Engine& engine = run.engine;
  capture::EngineShared& shared = *engine.setup.shared;
  capture::EventSink& sink = *engine.setup.sink;
  if (run.game != config::kBuiltinGame || !help_area_on(run.settings)) {
    clear_help(shared, sink);
    return;
  }
  if (!run.recogniser || run.frame.w == 0 || run.frame.h == 0 || run.frame.pixels.empty() || run.state.shown_screen) {
    clear_help(shared, sink);
    return;
  }
  std::optional<json::Value> view;
  if (auto box = helpbox::probe_box(help_frame(run.frame))) {
    if (auto read = read_help_area(run, *box)) {
      // The memory's lock is taken before the menu translations are entered, and both are held
      // while the view is built, since ctx works on both.
      auto memory = engine.setup.memory->lock();
      shared.menu_translations.update([&](capture::MenuTranslations& translations) {
        MenuContext ctx{*memory,           translations, run.state.requested, run.state.job_counter,
                        engine.translate, run.started};
        view = build_help_view(*read, help_frame(run.frame), ctx);
      });
    }
  }
  EngineContext& context = *engine.setup.context;
  // Reached without a view too, when no box was found or read.
  show_help(context.help_seen, shared, sink, std::move(view), context.clocks.steady());
}

}  // namespace engine
