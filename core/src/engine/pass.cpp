#include "engine/pass.h"
#include "engine/chat_step.h"
#include "engine/help_step.h"
#include "engine/phone_pieces.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "config/access.h"
#include "config/defaults.h"
#include "engine/area_step.h"
#include "engine/line_follow.h"
#include "engine/screen_show.h"
#include "engine/screen_step.h"
#include "memory/langs.h"
#include "memory/store.h"

namespace engine {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr auto kMenuRetry = std::chrono::seconds(30);
constexpr std::uint64_t kMinClearMs = 500;

// The neutral steps, used while the context names none.
PassSteps& neutral_steps() {
  static PassSteps steps;
  return steps;
}

nanoseconds sleep_after(std::uint64_t interval_ms, nanoseconds took) {
  // Whole milliseconds first, so that a huge setting cannot overflow the nanosecond count.
  const std::uint64_t cap = std::uint64_t(nanoseconds::max().count() / 1'000'000);
  const nanoseconds interval = milliseconds(std::int64_t(std::min(interval_ms, cap)));
  return interval > took ? interval - took : nanoseconds(0);
}

void send_cover(Engine& engine, CoverJob job) {
  (void)engine.covers.send(std::move(job));  // a worker that has ended drops it
}

void clear_shown_screen(Engine& engine, PassState& state) {
  if (!state.shown_screen) return;
  clear_screen(*engine.setup.sink, *engine.setup.shared, *engine.latest, state.shown_screen);
}

// The target language changed (always on the first pass).
void change_language(Engine& engine, PassState& state, const config::Config& cfg) {
  state.last_target_lang = cfg.target_lang;
  const translate::LangInfo& info = translate::language(cfg.target_lang);
  json::Object descriptor;
  descriptor.emplace("code", json::Value(std::string(info.code)));
  descriptor.emplace("rtl", json::Value(info.rtl));
  engine.setup.shared->language.set(json::Value(std::move(descriptor)));
  {
    auto memory = engine.setup.memory->lock();
    if (memory->language != cfg.target_lang) (void)memory::switch_language(*memory, cfg.target_lang);
  }
  state.requested.clear();
  state.menu_cache.clear();
  engine.setup.shared->menu_translations.update([&](capture::MenuTranslations& t) {
    t.lang = cfg.target_lang;
    t.texts.clear();
  });
  engine.setup.shared->menu_misses.set({});
  clear_shown_screen(engine, state);
  for (auto& [id, area] : state.areas) {
    area.last_text.clear();
    area.last_lines.clear();
    area.sent_text.clear();
    area.sent_lines.clear();
  }
  send_cover(engine, CoverJob{CoverJob::Reset{state.job_counter}});
}

// No frame: after max(clear_after_ms, 500) ms without one, the screen and every area's line go.
void no_frame(Engine& engine, PassState& state, const config::Timing& timing, Instant now) {
  if (!state.no_frame_since) state.no_frame_since = now;
  const auto wait = milliseconds(std::int64_t(std::min<std::uint64_t>(
      std::max(timing.clear_after_ms, kMinClearMs), std::uint64_t(milliseconds::max().count()))));
  if (now - *state.no_frame_since < wait) return;
  clear_shown_screen(engine, state);
  for (auto& [id, area] : state.areas) {
    if (area.line_id == 0) continue;
    send_cover(engine, CoverJob{CoverJob::Gone{id, area.last_seen.value_or(*state.no_frame_since), area.line_id}});
  }
  for (auto& [id, area] : state.areas) area = AreaState{};
}

// Puts the state back after a completed pass.
void finish(Engine& engine, PassState&& state) {
  engine.saved_job_counter = state.job_counter;
  engine.pass = std::move(state);
}

}  // namespace

DebugSwitches debug_from_environment() {
  DebugSwitches d;
  d.debug = std::getenv("QUORVEL_DEBUG") != nullptr;
  d.phone_pieces = std::getenv("QUORVEL_PHONE_PIECES") != nullptr;
  d.line = [](std::string_view text) { std::cerr << text << '\n'; };
  return d;
}

PassState load_text_sizes(const std::filesystem::path& data_dir, Instant now) {
  PassState state;
  state.text_sizes = parse_text_sizes(data_dir / "text-sizes.json");
  state.last_read = now - std::chrono::seconds(10);
  state.last_menu_reread = now - std::chrono::seconds(10);
  state.menu_failure_timer = now;
  state.last_script_load = now;
  return state;
}

PassState load_text_sizes(const std::filesystem::path& data_dir, const EngineContext& context) {
  return load_text_sizes(data_dir, context.clocks.steady());
}

namespace {

// The state kept from the last pass, or a fresh one after a failed pass.
PassState take_state(Engine& engine) {
  std::optional<PassState> taken = std::exchange(engine.pass, std::nullopt);
  if (!taken) {
    taken = load_text_sizes(engine.setup.paths.data_dir, engine.setup.context->clocks.steady());
    taken->job_counter = engine.saved_job_counter + kFailedPassJobGap;
  }
  return std::move(*taken);
}

// This pass's own copy of the settings.
config::Config copy_settings(const Engine& engine) {
  return engine.setup.settings->with([](const config::Config& c) { return config::clone_config_in_core(c); });
}

// The memory follows the shared-lines setting; a change reloads the memory's language.
void follow_shared_lines_flag(Engine& engine, const config::Config& cfg) {
  auto memory = engine.setup.memory->lock();
  if (memory->shared_translations == cfg.shared_translations) return;
  memory->shared_translations = cfg.shared_translations;
  const std::string language = memory->language;
  (void)memory::switch_language(*memory, language);
}

// Menu texts that came back untranslated may be asked again every 30 s.
void retry_menu_misses(Engine& engine, PassState& state) {
  const auto now = [&] { return engine.setup.context->clocks.steady(); };
  if (now() - state.menu_failure_timer < kMenuRetry) return;
  state.menu_failure_timer = now();
  for (const std::string& text : engine.setup.shared->menu_misses.take()) {
    if (auto it = state.requested.find(text); it != state.requested.end()) state.requested.erase(it);
  }
}

// Records the pass's time, puts the state back and gives the sleep before the next pass (at least 16 ms).
nanoseconds end_pass(Engine& engine, PassState&& state, Instant started, std::uint64_t interval_ms) {
  EngineContext& context = *engine.setup.context;
  const nanoseconds took = context.clocks.steady() - started;
  perf::record(context.perf, perf::kRead, std::chrono::duration<double, std::milli>(took).count());
  finish(engine, std::move(state));
  return sleep_after(std::max<std::uint64_t>(interval_ms, 16), took);
}

// A shown screen that keeps no areas ends the pass: the next one comes at the capture rate when that is sooner than
// the profile's interval (at least 30 ms), and the pass's time is not recorded.
nanoseconds end_screen_only_pass(Engine& engine, PassState&& state, const config::Config& cfg,
                                 const config::Timing& timing, Instant started) {
  std::uint64_t interval = timing.interval_ms;
  const std::uint64_t fps = std::clamp<std::uint64_t>(cfg.capture_fps, 1, 60);
  interval = std::min(interval, 1000 / fps);
  const nanoseconds took = engine.setup.context->clocks.steady() - started;
  state.no_frame_since.reset();
  finish(engine, std::move(state));
  return sleep_after(std::max<std::uint64_t>(interval, 30), took);
}

// The phone step runs at most once a pass: for a shown screen before the screen's exit, else after it.
struct PhoneOnce {
  bool done = false;
  bool handled = false;       // the phone pass took care of the phone
  bool pieces_found = false;  // the step-by-step reading found a phone
};

void read_phone_once(PassRun& run, PassSteps& steps, PhoneOnce& phone) {
  if (std::exchange(phone.done, true)) return;
  EngineContext& context = *run.engine.setup.context;
  const bool phone_on = run.settings.phone_text && run.game == config::kBuiltinGame;
  if (run.state.shown_screen && run.state.shown_screen->id == "gta6_pause") {
    steps.end_phone(run);
  } else if (!phone_on) {
  } else if (!context.debug.phone_pieces) {
    phone.handled = context.seams.phone->run_phone_pass(run.engine.setup, run.settings, run.frame, run.recogniser);
  } else if (!run.state.shown_screen) {
    phone.pieces_found = steps.phone_pieces(run);
  }
}

// The step-by-step phone's view when that reading found a phone, else the chat panel.
void phone_view_or_chat(PassRun& run, PassSteps& steps, const PhoneOnce& phone) {
  if (phone.pieces_found) {
    steps.phone_view(run);
  } else {
    steps.chat(run, phone.handled);
  }
}

}  // namespace

std::chrono::nanoseconds run_pass(Engine& engine, const PassInput& input) {
  EngineContext& context = *engine.setup.context;
  PassSteps& steps = context.steps ? *context.steps : neutral_steps();

  PassState state = take_state(engine);
  const config::Config cfg = copy_settings(engine);
  const Instant started = context.clocks.steady();
  const config::Timing timing = config::active_profile_timing(cfg);

  follow_shared_lines_flag(engine, cfg);
  if (cfg.target_lang != state.last_target_lang) change_language(engine, state, cfg);
  retry_menu_misses(engine, state);
  const std::string game = config::active_game(cfg);
  context.seams.screens->stored_layout(game, cfg.target_lang);

  const auto* frame_input = std::get_if<FrameInput>(&input);
  if (!frame_input || !frame_input->frame) {
    no_frame(engine, state, timing, context.clocks.steady());
    return end_pass(engine, std::move(state), started, timing.interval_ms);
  }
  const capture::CapturedFrame& frame = *frame_input->frame;
  if (frame.w != 0 && frame.h != 0) note_picture_size(state.text_sizes, frame.w, frame.h);

  PassRun run{engine, state, cfg, timing, game, frame, frame_input->recogniser, started};
  steps.recognise_screen(run);
  steps.page_change(run);
  steps.new_screen(run);
  steps.buttons(run);

  PhoneOnce phone;
  if (state.shown_screen) {
    read_phone_once(run, steps, phone);
    if (state.shown_screen->keep_areas.empty()) {
      return end_screen_only_pass(engine, std::move(state), cfg, timing, started);
    }
  }
  read_phone_once(run, steps, phone);
  phone_view_or_chat(run, steps, phone);
  drop_gone_areas(run);
  steps.help_box(run);
  read_areas(run, steps);
  state.no_frame_since.reset();
  return end_pass(engine, std::move(state), started, timing.interval_ms);
}

void PassSteps::recognise_screen(PassRun& run) { recognise_shown_screen(run); }
void PassSteps::page_change(PassRun& run) { tell_ended_page(run); }
void PassSteps::new_screen(PassRun& run) { show_new_screen(run); }
void PassSteps::buttons(PassRun& run) { buttons_step(run); }
void PassSteps::help_box(PassRun& run) { help_box_step(run); }
void PassSteps::end_phone(PassRun& run) { end_phone_step(run); }
bool PassSteps::phone_pieces(PassRun& run) { return read_phone_pieces_step(run); }
void PassSteps::phone_view(PassRun& run) { phone_pieces_view(run); }
void PassSteps::chat(PassRun& run, bool phone_handled) { chat_panel_step(run, phone_handled); }
void PassSteps::follow_line(PassRun& run, AreaRead& read, AreaState& state) { follow_area_line(run, read, state); }

void StatusEmitter::operator()(const std::string& text) const {
  if (sink_) sink_->emit("status-msg", json::Value(text));
}

void StatusEmitterOnce::operator()(const std::string& text) {
  if (auto sink = std::exchange(sink_, nullptr)) sink->emit("status-msg", json::Value(text));
}

StatusEmitter emit_status(std::shared_ptr<capture::EventSink> sink) { return StatusEmitter(std::move(sink)); }
StatusEmitterOnce emit_status_once(std::shared_ptr<capture::EventSink> sink) {
  return StatusEmitterOnce(std::move(sink));
}

}  // namespace engine
