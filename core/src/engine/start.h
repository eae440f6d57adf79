#pragma once
// The engine's start: the two worker channels, the cover worker and the translation worker on threads of their own,
// and the state the pass keeps between frames. The reader thread calls engine::start once and keeps the Engine;
// dropping the Engine closes the channels, lets each worker work off what was sent, and waits for both threads.
//
//   engine::EngineSetup setup{paths, settings, shared, memory, sink, context,
//                             engine::service_translators(translation_context, config::local_model_dir(data_dir))};
//   engine::Engine engine = engine::start(std::move(setup));
//   for (;;) std::this_thread::sleep_for(engine::run_pass(engine, input));

#include "engine/pass.h"

namespace engine {

// Starts the engine. A missing context is made fresh (real clocks, no debug switches). Throws std::system_error when a
// thread cannot be started.
Engine start(EngineSetup setup);

}  // namespace engine
