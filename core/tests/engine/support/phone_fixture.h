/*
 * Runs engine::run_phone_pass on the test's own thread against one fixed frame, with every
 * reader's answer taken from a field the test can edit between passes. A pass first moves the fake
 * time, then runs the step, then waits in real time for the phone threads to be reaped. What the
 * step reports piles up in the sink, and the lookup helpers filter copies of it without clearing
 * it. The read counters also run on for the whole test, so expectations on them are totals.
 */
#pragma once
// The phone step's test bench: scripted readers (rectangle, ink, hint words, colour, cut-out, tilt angles, pieces), a
// scripted line recogniser that can fail, a recording sink, and the engine set-up over a real memory and a scripted
// translator on a fake clock. Each pass waits for the phone-chat thread it started, so replies come on the next pass.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/pass.h"
#include "engine/phone_step.h"
#include "ocr/engines.h"
#include "shared/engine_shared.h"
#include "../support.h"
#include "translate_fixture.h"

namespace qv_test {

struct ScriptedPhoneReaders final : engine::PhoneStepReaders {
  // Written by the test between passes, read by the step on the same thread.
  std::optional<engine::PixelRect> rect = engine::PixelRect{800, 200, 300, 600};
  double share = 0.05;
  // Handed out unchanged on each pass, so the ink looks the same until a test edits these bytes or
  // the share.
  std::vector<std::uint8_t> signature = std::vector<std::uint8_t>(96, 10);
  std::vector<std::string> hints = {"BACK"};
  int hint_reads = 0;
  engine::Rgb colour{200, 200, 200};
  int colour_samples = 0;
  bool locate = true;
  std::vector<double> angles;
  std::atomic<bool> throw_on_system_lines{false};  // read on the phone-chat threads

  // The default message has the same text as the line recogniser's answer and the translation the
  // fixture scripts; change them together.
  ScriptedPhoneReaders() { set_messages({"Where are you"}); }

  // Each pair is kind, then text. Earlier items are replaced, and the new ones are stacked 80
  // apart from y = 300: three pieces land at 300, 380 and 460.
  void set_pieces(const std::vector<std::pair<std::string, std::string>>& pieces) {
    reading.title = "Lucia";
    reading.items.clear();
    double y = 300;
    for (const auto& [kind, text] : pieces) {
      phone_read::ChatItem item;
      item.kind = kind;
      item.text = text;
      item.x = 90;
      item.y = y;
      y += 80;
      reading.items.push_back(std::move(item));
    }
  }
  void set_messages(const std::vector<std::string>& texts) {
    std::vector<std::pair<std::string, std::string>> pieces;
    for (const auto& t : texts) pieces.emplace_back("msg", t);
    set_pieces(pieces);
  }

  std::optional<engine::PixelRect> find_phone(const capture::CapturedFrame&) override { return rect; }
  std::optional<engine::PhoneInk> find_ink(const capture::CapturedFrame&,
                                           const std::array<engine::PhonePoint, 4>&) override {
    return engine::PhoneInk{signature, share};
  }
  std::vector<engine::PhoneTextBox> read_hint_corner(const ocr::OcrEngines*, const capture::CapturedFrame&) override {
    ++hint_reads;
    std::vector<engine::PhoneTextBox> out;
    // All words share one box, so a test can tell them apart by text only.
    for (const auto& h : hints) out.push_back({{1700, 950, 100, 20}, h});
    return out;
  }
  // One of the four app words is enough, but SELECT and BACK count only together: the default
  // hints, BACK alone, give false. Matching is exact, including case.
  bool hints_show_app(const std::vector<engine::PhoneTextBox>& words) override {
    bool select = false, back = false;
    for (const auto& w : words) {
      if (w.text == "VIEW COMMENTS" || w.text == "OPTIONS" || w.text == "SCROLL" || w.text == "SEND") return true;
      select |= w.text == "SELECT";
      back |= w.text == "BACK";
    }
    return select && back;
  }
  engine::Rgb screen_colour(const capture::CapturedFrame&, const engine::PixelRect&, std::uint32_t,
                            std::uint32_t) override {
    ++colour_samples;
    return colour;
  }
  std::optional<phone_read::PhoneCutout> locate_screen(const capture::CapturedFrame&,
                                                       const engine::PixelRect&) override {
    if (!locate) return std::nullopt;
    phone_read::PhoneCutout cut;
    cut.width = 100;
    cut.height = 200;
    // Four bytes for each pixel, 80,000 in all; this size has to follow the width and height
    // above.
    cut.pixels.assign(std::size_t{100} * 200 * 4, 255);
    cut.x0 = 700;
    cut.y0 = 100;
    cut.scale = 2;
    cut.left = 10;
    cut.right = 90;
    cut.bottom = 190;
    return cut;
  }
  std::vector<double> phone_tilt_lines(const std::vector<ocr::RecognizedLine>&) override { return angles; }
  phone_read::ChatReading read_phone(std::vector<ocr::RecognizedLine>, const phone_read::PhoneCutout&) override {
    return reading;
  }
  phone_read::SystemLine system_line_kind(std::string_view text) override {
    if (throw_on_system_lines) throw std::runtime_error("reader broke");
    // The namespace is needed: the bare name would find this method and recurse without end.
    return phone_read::system_line_kind(text);
  }

  phone_read::ChatReading reading;
};

// A line recogniser that answers one line, or fails.
class ScriptedLineRecognizer final : public ocr::Recognizer {
 public:
  ocr::WordsResult recognize(ocr::PictureBytes, std::uint32_t, std::uint32_t) const override {
    return std::vector<ocr::RecognizedWord>{};
  }
  std::uint32_t max_side() const override { return 4096; }
  ocr::LinesResult recognize_lines(ocr::PictureBytes, std::uint32_t, std::uint32_t) const override {
    // Counted before the failure check, so failed reads are included in reads().
    ++reads_;
    if (fail) return ocr::OcrError{"recogniser down", "no model"};
    return std::vector<ocr::RecognizedLine>{{"Where are you", 10, 10, 90, 10, 12}};
  }
  // Stays true while `fail` is set, so a scripted failure shows up in the read itself and not as a
  // recogniser that isn't ready.
  bool is_ready() const override { return true; }
  int reads() const { return reads_; }
  std::atomic<bool> fail{false};

 private:
  mutable std::atomic<int> reads_{0};
};

class PhoneStepFixture : public TranslateFixture {
 protected:
  PhoneStepFixture() {
    settings.engine = "deepl";
    auto owned = std::make_unique<ScriptedLineRecognizer>();
    // The raw pointer is taken before ownership moves to `engines`, and is valid only while that
    // recogniser stays there.
    recogniser = owned.get();
    engines.recognizer = std::move(owned);
    frame.w = 1920;
    frame.h = 1080;
    setup.settings = std::make_shared<engine::SharedSettings>(settings);
    setup.shared = shared;
    setup.memory = memory;
    setup.sink = sink;
    setup.context = context;
    setup.translators = fake_translators(script);
    // Any text without a scripted answer comes back in angle brackets, such as "<Hello>" for
    // "Hello".
    script->answer("Where are you", "أين أنت");
  }
  // Joins here, before the readers, sink and engines are destroyed and before the base class
  // removes the memory's folder, since a running thread may still use them.
  ~PhoneStepFixture() override { context->phone.threads.join_all(); }

  std::optional<engine::Instant> at(int ms) const { return t0 + std::chrono::milliseconds(ms); }

  // One step at t0 + ms; waits for a phone-chat thread it started.
  bool pass(int ms) {
    last_ms = ms;
    return pass_at(t0 + std::chrono::milliseconds(ms));
  }
  // Leaves last_ms alone, so a later run_until continues from the last pass(ms), not from this
  // time.
  bool pass_at(engine::Instant when) {
    now = when;
    const bool up = engine::run_phone_pass(setup, settings, frame, &engines, readers);
    // Bounded at 30,000 naps of at least 1 ms, so roughly half a minute of real time; the fake
    // clock stands still meanwhile.
    for (int i = 0; i < 30000 && context->phone.threads.reap() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return up;
  }
  // Steps every 250 ms after the last one up to `ms`.
  void run_until(int ms) {
    // After pass(500), run_until(1100) steps at 750 and 1000 and stops there, as 1250 is past the
    // limit.
    for (int t = last_ms + 250; t <= ms; t += 250) pass(t);
  }
  // The first reading of the scripted phone: read at 500 ms and shown at 750 ms; the time it was shown.
  engine::Instant show_first_reading() {
    // Needs a fixture that has not read yet, because the count expected below is the total since
    // construction.
    pass(0);
    pass(250);
    pass(500);
    EXPECT_EQ(recogniser->reads(), 1);
    pass(750);
    EXPECT_FALSE(last_view().find("read")->is_null());
    return t0 + std::chrono::milliseconds(750);
  }
  // The rectangle has its own lock and is cleared separately. Recorded events and the recogniser's
  // count are kept, so compare against their values from before the reset.
  void reset_phone() {
    engine::reset_phone_pass(*context);
    base::MutexLock lock(context->phone_rect.lock);
    context->phone_rect.rect.reset();
  }

  std::vector<json::Value> events(std::string_view name) {
    std::lock_guard lock(sink->m);
    std::vector<json::Value> out;
    for (const auto& [n, v] : sink->events) {
      if (n == name) out.push_back(v);
    }
    return out;
  }
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    // Each "status-msg" payload must be a string, as the pointer is dereferenced unchecked.
    for (const json::Value& v : events("status-msg")) out.push_back(*v.as_string());
    return out;
  }
  json::Value last_view() {
    auto v = events("phone");
    if (v.empty()) {
      ADD_FAILURE() << "no phone view";
      // The empty object lets the test go on to report the failure, where back() on an empty
      // vector would be undefined.
      return json::Value(json::Object{});
    }
    return v.back();
  }
  // English text of the first item, or "" when the view has no reading. A reading that is present
  // must hold at least one item with an "en" string.
  static std::string first_en(const json::Value& view) {
    const json::Value* read = view.find("read");
    if (!read || read->is_null()) return "";
    return *(*read->find("items")->as_array())[0].find("en")->as_string();
  }

  // Initialised after the base class, so it holds the fake clock's starting hour; later passes
  // move `now` but not this origin.
  engine::Instant t0 = now;
  int last_ms = -250;  // run_until starts at 0
  std::shared_ptr<ScriptedPhoneReaders> readers = std::make_shared<ScriptedPhoneReaders>();
  ScriptedLineRecognizer* recogniser = nullptr;
  ocr::OcrEngines engines;
  capture::CapturedFrame frame;
  std::shared_ptr<capture::EngineShared> shared = std::make_shared<capture::EngineShared>();
  std::shared_ptr<engine_test::RecordingSink> sink = std::make_shared<engine_test::RecordingSink>();
  engine::EngineSetup setup;
};

}  // namespace qv_test
