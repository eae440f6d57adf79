#pragma once
// The reading pass: one run over the newest frame. It brings the engine's own state up to date with the settings
// (settings copy, memory flag and language, target language, menu retry, missing frame, frame size), runs the screen,
// phone, chat, help-box and area steps in their order, and returns how long the reader thread sleeps before the next
// pass. The pass state is moved out of the engine for the pass; a pass that throws leaves none behind and the next
// one starts afresh, its job numbers 1048576 past the last saved counter.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "config/types.h"
#include "engine/channel.h"
#include "engine/clock.h"
#include "engine/context.h"
#include "engine/cover_worker.h"
#include "engine/covers.h"
#include "engine/jobs.h"
#include "engine/text_sizes.h"
#include "engine/translator_seam.h"
#include "memory/memory.h"
#include "ocr/engines.h"
#include "screens/layout.h"
#include "shared/captured_frame.h"
#include "shared/engine_shared.h"
#include "shared/event_sink.h"
#include "shared/guarded.h"

namespace engine {

// Job numbers after a failed pass continue this far past the last saved counter.
inline constexpr std::uint64_t kFailedPassJobGap = 0x100000;

// A box in pixels of the area picture; x and y may fall left of or above it.
struct RowsBox {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const RowsBox&) const = default;
};

// What the pass keeps of one area from pass to pass.
struct AreaState {
  std::string last_text;                // the text as last settled
  std::vector<std::string> last_lines;  // its line texts
  std::string sent_text;                // the area's current line (last committed)
  std::vector<std::string> sent_lines;
  std::optional<Instant> first_seen;      // when the reading in last_text first appeared
  std::optional<Instant> last_seen;       // the last pass in which the area had any text
  std::optional<Instant> sent_read_time;  // read time of the last committed line
  std::optional<Instant> ink_retry_until;
  std::optional<Instant> sent_seen;
  std::uint64_t line_id = 0;  // job number of the current line; 0: no line shown
  bool cleared = false;       // the current line's clear was sent while the area reads another text
  std::optional<std::pair<std::optional<BoxFraction>, std::optional<BoxFraction>>> box_cache;
  std::string rows_text;
  std::optional<std::pair<RowsBox, Instant>> rows_box;
  std::optional<std::pair<std::int32_t, std::int32_t>> block_position;
};

// The remembered state of one menu page.
struct MenuCacheEntry {
  std::string key;                     // "{page id}/{English text of the selected label}" ("" without one)
  screens::Look picture;               // the kept content picture of that state
  std::vector<screens::MenuText> items;  // its translated menu texts
};

// A clock-time line of an area and how long it stays remembered.
struct ClockLineMemo {
  std::string text;
  Instant deadline{};
};

// Everything one pass hands to the next.
struct PassState {
  std::optional<screens::ScreenLayout> shown_screen;
  std::vector<MenuCacheEntry> menu_cache;
  std::string last_target_lang;
  std::string last_game;
  std::uint64_t last_script_generation = UINT64_MAX;
  TextSizes text_sizes;
  std::shared_ptr<PageScripts> page_scripts;  // the game's loaded page script
  std::optional<std::string> last_page;
  std::optional<ClockLineMemo> clock_line;
  Instant last_read{};
  Instant last_menu_reread{};
  Instant menu_failure_timer{};
  std::uint32_t script_load_attempts = 0;
  Instant last_script_load{};
  std::optional<Instant> last_seen_same;
  std::optional<Instant> no_frame_since;
  std::map<std::string, AreaState> areas;
  std::set<std::string, std::less<>> requested;  // English menu texts already sent as "__menu" jobs
  std::uint64_t job_counter = 0;
  bool texts_pending = false;
};

// A fresh pass state at `now`: the text sizes read from the data folder's "text-sizes.json", every other field at its
// starting value.
PassState load_text_sizes(const std::filesystem::path& data_dir, Instant now);
// The same on the context's clock.
PassState load_text_sizes(const std::filesystem::path& data_dir, const EngineContext& context);

// The newest frame and the reader thread's recogniser (absent: nothing is recognised), borrowed for one pass.
struct FrameInput {
  capture::FramePtr frame;
  const ocr::OcrEngines* recogniser = nullptr;
};
// No frame: the capture holds none (yet, or any more).
struct NoFrame {};
using PassInput = std::variant<NoFrame, FrameInput>;

struct AppPaths {
  std::filesystem::path data_dir;
  std::filesystem::path translation_db_dir;
  std::filesystem::path settings_file;
};

using SharedSettings = capture::Guarded<config::Config>;

// What the application hands to the engine.
struct EngineSetup {
  AppPaths paths;
  std::shared_ptr<SharedSettings> settings;
  std::shared_ptr<capture::EngineShared> shared;
  std::shared_ptr<memory::MemoryContext> memory;
  std::shared_ptr<capture::EventSink> sink;
  std::shared_ptr<EngineContext> context;
  // Makes the translation worker's translator (the program: service_translators over its translation context and
  // config::local_model_dir); none: the worker answers from the memory alone.
  TranslatorFactory translators;
  TranslatorRetry translator_retry;
};

// The engine's two worker threads. Dropping them waits for the translation worker, then for the cover worker; each
// ends once its channel is closed and worked off.
struct EngineWorkers {
  EngineWorkers() = default;
  EngineWorkers(EngineWorkers&&) = default;
  EngineWorkers& operator=(EngineWorkers&&) = default;
  ~EngineWorkers() {
    if (translation.joinable()) translation.join();
    if (cover.joinable()) cover.join();
  }
  std::jthread translation;
  std::jthread cover;
};

// The engine record the reader thread owns.
struct Engine {
  // First, so that it goes last: the senders below are gone by then, which lets the workers end.
  EngineWorkers workers;
  Sender<TranslateJob> translate;
  Sender<CoverJob> covers;
  std::optional<PassState> pass;
  EngineSetup setup;
  std::shared_ptr<LatestJobs> latest;
  std::uint64_t saved_job_counter = 0;  // the pass state's counter as of the last completed pass
};

struct AreaRead;

// What the pass's steps are handed: the engine, the pass state, this pass's settings copy and its frame.
struct PassRun {
  Engine& engine;
  PassState& state;
  const config::Config& settings;
  const config::Timing& timing;
  const std::string& game;
  const capture::CapturedFrame& frame;
  const ocr::OcrEngines* recogniser;
  Instant started;
  // The new screen that the screen recognition found this pass, for the screen texts step to translate and show.
  std::optional<screens::ScreenLayout> candidate{};
};

// The screen, phone-pieces, chat, help-box and line steps of a pass. Each default runs the engine's own step; tests put
// in their own to watch or replace one. The phone pass itself is the context's phone seam.
class PassSteps {
 public:
  virtual ~PassSteps() = default;
  // Page scripts, recogniser choice, screen recognition (engine/screen_step.h).
  virtual void recognise_screen(PassRun&);
  virtual void page_change(PassRun&);               // the last page's "ended" when the page changed
  virtual void new_screen(PassRun&);                // menu items, other texts, the candidate shown
  virtual void buttons(PassRun&);                   // the button bar
  virtual void end_phone(PassRun&);                 // the pause page: the phone reading ends, "phone" null
  virtual bool phone_pieces(PassRun&);              // the step-by-step reading; true when it found a phone
  virtual void phone_view(PassRun&);                // completes and emits the step-by-step phone's view
  virtual void chat(PassRun&, bool phone_handled);  // the chat panel
  virtual void help_box(PassRun&);                  // the help box
  // The line steps of one area read this pass: change pre-check, line tracking, commit.
  virtual void follow_line(PassRun& run, AreaRead& read, AreaState& state);
};

// One pass. Throws when a step fails; the engine then holds no pass state and the next pass starts afresh.
std::chrono::nanoseconds run_pass(Engine& engine, const PassInput& input);

// The status callback handed to the translation worker: emits "status-msg" with the text.
class StatusEmitter {
 public:
  explicit StatusEmitter(std::shared_ptr<capture::EventSink> sink) : sink_(std::move(sink)) {}
  void operator()(const std::string& text) const;

 private:
  std::shared_ptr<capture::EventSink> sink_;
};
// The call-once form: the first call emits and lets go of the sink; later calls do nothing.
class StatusEmitterOnce {
 public:
  explicit StatusEmitterOnce(std::shared_ptr<capture::EventSink> sink) : sink_(std::move(sink)) {}
  void operator()(const std::string& text);

 private:
  std::shared_ptr<capture::EventSink> sink_;
};
StatusEmitter emit_status(std::shared_ptr<capture::EventSink> sink);
StatusEmitterOnce emit_status_once(std::shared_ptr<capture::EventSink> sink);

}  // namespace engine
