// The reader's engine set-up from the application state. (Its own file: the program's folder rules of main/folders.h
// and the capture's folder names can't meet in one file.)
#include <memory>
#include <string>
#include <utility>

#include "app/app_state.h"
#include "engine/phone_step.h"
#include "engine/translator_seam.h"
#include "folders/folders.h"
#include "memory/memory.h"
#include "pagescript/engine/binding.h"

namespace app {

engine::EngineSetup engine_setup(const AppState& state, std::shared_ptr<capture::EventSink> sink) {
  const AppPaths paths = app_paths();
  const std::string language = state.config->with([](const config::Config& c) { return c.target_lang; });
  // The modules the pass drives: the screens over the program's screen words, and the games' page scripts, whose
  // word functions read the same words.
  state.engine->seams.screens = engine::screens_module(state.screen_words);
  state.engine->seams.page_scripts = pagescript::engine_host(state.screen_words);
  // The phone pass over the phone finder, the corner prompts and the conversation reader.
  state.engine->seams.phone = std::make_shared<engine::PhonePassReaders>(engine::phone_step_readers());
  engine::EngineSetup s;
  s.paths = {paths.data, paths.translation_db, paths.config};
  s.settings = state.config;
  s.shared = state.capture->shared;
  // The program's one memory; a state made without one (tools, tests) gets its own.
  s.memory = state.memory ? state.memory : std::make_shared<memory::MemoryContext>(paths.translation_db, language);
  s.sink = std::move(sink);
  s.context = state.engine;
  s.translators = engine::service_translators(*state.translation, local_model_dir());
  return s;
}

}  // namespace app
