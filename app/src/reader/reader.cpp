/*
 * Runs the loop that feeds captured frames to an engine, and builds the real functions that loop
 * is given. run_reader gets its clock, recogniser and engine from the ports, while frames come
 * from the capture state. Each pass goes through a guard that turns a throw into a PassOutcome,
 * and the loop picks its sleep by whether that outcome holds a rest. The recogniser belongs to
 * run_reader and is lent to passes by pointer, so that pointer is good only until run_reader
 * returns.
 */
#include "reader/reader.h"

#include <utility>

#include "engine/start.h"
#include "folders/paths.h"
#include "ocr_system/windows_ocr.h"
#include "start/panic.h"
#if QV_HAVE_MODEL_READER
#include "ocr_paddle/models.h"
#include "ocr_paddle/recognizer.h"
#endif

namespace app {

PassOutcome engine_thread_body(const PassFn& pass, const capture::FramePtr& frame, const ocr::OcrEngines* recogniser) {
  PassOutcome out;
  try {
    if (frame) {
      out.rest = pass(engine::PassInput{engine::FrameInput{frame, recogniser}});
    } else {
      out.rest = pass(engine::PassInput{engine::NoFrame{}});
    }
  } catch (const Panic&) {
    // app::panic already ran the hooks (panics.log).
    out.failure = std::current_exception();
  } catch (const std::exception& e) {
    run_panic_hook(PanicInfo{std::string(e.what()), __FILE__, __LINE__, 0, registered_thread_name()});
    out.failure = std::current_exception();
  } catch (...) {
    // A thrown value that is not a std::exception has no text to read, so the hook gets nullopt as
    // its message.
    run_panic_hook(PanicInfo{std::nullopt, __FILE__, __LINE__, 0, registered_thread_name()});
    out.failure = std::current_exception();
  }
  return out;
}

void report_skipped_reading(capture::EventSink& sink, std::exception_ptr failure) {
  sink.emit("status-msg", json::Value(std::string(kSkippedReading)));
  failure = nullptr;
}

void run_reader(std::shared_ptr<capture::EventSink> sink, const engine::EngineSetup& setup,
                const capture::CaptureState& capture, ReaderFlags& flags, const ReaderPorts& ports) {
  windows_ocr::ro_initialize();
  // The exchange comes first, so of several callers just one sees false. The flag is set even when
  // the port is empty, and a later call then starts nothing.
  if (!flags.model_readiness_started.exchange(true) && ports.start_model_readiness) ports.start_model_readiness();

  auto made = ports.new_english_engine();
  if (!made.ok()) {
    sink->emit("status-msg", json::Value("OCR unavailable: " + made.error().text()));
    return;
  }
  const ocr::OcrEngines recogniser = std::move(made).value();
  // Declared after the recogniser, so it is destroyed first: the pass function goes before the
  // object its inputs point to.
  const PassFn pass = ports.start_engine(setup);

  std::uint64_t last_seq = 0;
  while (ports.clock.keep_going()) {
    capture::FramePtr frame = capture::latest_frame(capture);
    const base::Clock::Instant deadline = ports.clock.now() + kSameFrameWait;
    // With last_seq 7, frame 8 leaves at once, while frame 7 is polled again until the deadline
    // and then passed a second time. A null frame also leaves at once and becomes a NoFrame pass.
    while (frame && frame->seq == last_seq) {
      if (ports.clock.now() >= deadline) break;
      ports.clock.sleep(kPollStep);
      frame = capture::latest_frame(capture);
    }
    // A null frame leaves last_seq alone, so the same picture coming back after a gap still counts
    // as already passed.
    if (frame) last_seq = frame->seq;

    PassOutcome outcome = engine_thread_body(pass, frame, &recogniser);
    // This tests whether a rest is present, not its length: a pass that asks for zero still
    // succeeded.
    if (outcome.rest) {
      ports.clock.sleep(*outcome.rest);
    } else {
      report_skipped_reading(*sink, std::move(outcome.failure));
      ports.clock.sleep(kFailedPassRest);
    }
  }
}

ReaderModelFolder reader_model_folder(const std::optional<std::filesystem::path>& named,
                                      const std::filesystem::path& exe_dir, const std::filesystem::path& source_tree,
                                      const std::filesystem::path& data_model_dir) {
  // The named folder wins without a look at what it holds.
  if (named) return {*named, true};
#if QV_HAVE_MODEL_READER
  const auto chosen = ocr_paddle::choose_model_folder(installed_model_dirs(source_tree, exe_dir), data_model_dir);
  return {chosen.path, chosen.installed};
#else
  (void)exe_dir;
  (void)source_tree;
  return {data_model_dir, false};
#endif
}

PassFn start_engine_passes(const engine::EngineSetup& setup) {
  // std::function needs a copyable callable, so the engine sits behind a shared_ptr and copies of
  // the pass function all run the same one.
  auto started = std::make_shared<engine::Engine>(engine::start(setup));
  return [started](const engine::PassInput& input) { return engine::run_pass(*started, input); };
}

ReaderPorts program_reader_ports(std::shared_ptr<capture::EventSink> sink,
                                 std::function<PassFn(const engine::EngineSetup&)> start_engine) {
  ReaderPorts p;
  p.new_english_engine = [] {
#if QV_HAVE_MODEL_READER
    return windows_ocr::new_english_engine(ocr_paddle::new_recognizer());
#else
    return windows_ocr::new_english_engine();
#endif
  };
  p.start_model_readiness = [sink] {
#if QV_HAVE_MODEL_READER
    const ReaderModelFolder folder =
        reader_model_folder(named_model_dir(), program_dir(), ocr_paddle::source_tree_model_dir(), ocr_model_dir());
    // Sink and folder are captured by value because the thread goes on after this function has
    // returned.
    spawn_thread([sink, folder] {
      ocr_paddle::reader_status_thread(ocr_paddle::ModelFolder{folder.path, folder.installed},
                                       engine::emit_status(sink));
    });
#else
    (void)sink;
#endif
  };
  p.start_engine = std::move(start_engine);
  return p;
}

}  // namespace app
