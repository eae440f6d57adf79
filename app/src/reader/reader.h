#pragma once
// The reader thread: it prepares the recognisers and the engine on its own thread, then feeds the newest captured
// picture to the engine one pass at a time for the life of the process. A pass that fails (throws) costs one reading
// and a 200 ms rest, never the thread.
//
// Every outside call goes through ReaderPorts, so the loop runs against a fake engine and a fake clock in tests.

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "capture/state.h"
#include "engine/pass.h"
#include "ocr/engines.h"
#include "shared/event_sink.h"

// In namespace app: one of the main program's own pieces, which name each other without a prefix.
namespace app {

// The notice of a reading that failed.
inline constexpr const char* kSkippedReading =
    "A reading failed and was skipped (see panics.log in the app's data folder).";

// How long the reader waits for a new picture before it passes the same one again, its poll step while it waits,
// and its rest after a failed pass.
inline constexpr std::chrono::nanoseconds kSameFrameWait{120'000'000};
inline constexpr std::chrono::nanoseconds kPollStep{2'000'000};
inline constexpr std::chrono::nanoseconds kFailedPassRest{200'000'000};

// One pass of a started engine (it owns the engine): the rest time the pass asks for. May throw.
using PassFn = std::function<std::chrono::nanoseconds(const engine::PassInput&)>;

struct ReaderPorts {
  // The reader thread's steady time and sleeps, and its stop: the loop ends when `keep_going` answers false (the
  // program's reader never ends).
  base::Clock clock;
  // The system OCR for English with the model reader behind it (windows_ocr::new_english_engine).
  std::function<ocr::OcrResult<ocr::OcrEngines>()> new_english_engine;
  // Starts the model reader's readiness (fetch or check the model files, report through "status-msg") on a thread of
  // its own; the reader calls it at most once a process (ReaderFlags).
  std::function<void()> start_model_readiness;
  // engine::start, and the engine's pass over what it started.
  std::function<PassFn(const engine::EngineSetup&)> start_engine;
};

// The flag of the application context that starts the model reader's readiness once a process.
struct ReaderFlags {
  std::atomic<bool> model_readiness_started{false};
};

// What one guarded pass gave: the rest time, or what it threw.
struct PassOutcome {
  std::optional<std::chrono::nanoseconds> rest;
  std::exception_ptr failure;  // set when the pass threw
};

// Runs one pass with the frame (none: no picture) and the recogniser, catching whatever it throws. A throw that is not
// a panic runs the panic hooks first, so that panics.log records every failed pass.
PassOutcome engine_thread_body(const PassFn& pass, const capture::FramePtr& frame, const ocr::OcrEngines* recogniser);

// Emits "status-msg" with kSkippedReading to every window and lets go of the failure.
void report_skipped_reading(capture::EventSink& sink, std::exception_ptr failure);

// The reader: starts the model reader's readiness (once a process), makes the system OCR (when it cannot be made:
// "status-msg" "OCR unavailable: {}" and the thread returns, no engine started), starts the engine and then loops:
// the newest picture of the main slot, a wait of at most 120 ms in 2 ms steps for one whose number differs from the
// last passed, one guarded pass, then the pass's rest (200 ms after a failed pass).
void run_reader(std::shared_ptr<capture::EventSink> sink, const engine::EngineSetup& setup,
                const capture::CaptureState& capture, ReaderFlags& flags, const ReaderPorts& ports);

// The model reader's folder: the folder the user named (QUORVEL_OCR_MODELS) when there is one; else the first
// installed copy that holds the recognition model: ocr-models/pp-ocrv6-medium beside the program, then the models the
// set-up installed into the source tree (`source_tree`, empty when the build knows none); otherwise the data folder's
// (`data_model_dir`), where missing files are downloaded. An empty `exe_dir` (the program's folder unknown) skips the
// folder beside the program.
struct ReaderModelFolder {
  std::filesystem::path path;
  bool installed = false;  // named or installed: read and checked, never written to
};
ReaderModelFolder reader_model_folder(const std::optional<std::filesystem::path>& named,
                                      const std::filesystem::path& exe_dir, const std::filesystem::path& source_tree,
                                      const std::filesystem::path& data_model_dir);

// engine::start, and each pass engine::run_pass on the engine it started (kept for the life of the pass function).
PassFn start_engine_passes(const engine::EngineSetup& setup);

// The program's ports: Tesseract's English engine with the model reader behind it, the model reader's readiness from
// reader_model_folder(named_model_dir(), program_dir(), the source tree's models, ocr_model_dir()) reporting through the sink's "status-msg", and `start_engine`.
ReaderPorts program_reader_ports(std::shared_ptr<capture::EventSink> sink,
                                 std::function<PassFn(const engine::EngineSetup&)> start_engine);

}  // namespace app
