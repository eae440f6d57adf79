#include "engine/start.h"

#include <memory>
#include <utility>

#include "engine/translation_worker.h"

namespace engine {

Engine start(EngineSetup setup) {
  if (!setup.context) setup.context = std::make_shared<EngineContext>();
  auto latest = std::make_shared<LatestJobs>();
  // Declared before the channels, so that a failed start drops the senders before it waits for a started worker.
  EngineWorkers workers;
  auto [translate_tx, translate_rx] = make_channel<TranslateJob>();
  auto [cover_tx, cover_rx] = make_channel<CoverJob>();
  workers.cover = std::jthread(run_cover_worker, setup.sink, std::move(cover_rx), setup.shared, setup.context->clocks);
  workers.translation = std::jthread(run_translation_worker, setup, latest, cover_tx, std::move(translate_rx));
  PassState pass = load_text_sizes(setup.paths.data_dir, *setup.context);
  return Engine{std::move(workers), std::move(translate_tx), std::move(cover_tx), std::move(pass),
                std::move(setup), std::move(latest), 0};
}

}  // namespace engine
