/*
 * Runs the watcher and the functions under it against fake devices, with no sound server and no
 * real waiting. A fixture test changes the settings or the fake system, calls pass() by hand, then
 * reads the status text, the stream counts and the returned milliseconds. Fixture and watcher
 * share these objects, so a change made between two passes is in place for the next one. Sound
 * moves when a test calls the stored stream callbacks itself. The last tests leave the watcher out
 * and call list_inputs, start_passthrough and print_inputs directly.
 */
#include <gtest/gtest.h>

#include "card_sound/passthrough.h"
#include "card_sound/watcher.h"
#include "fake_audio.h"

namespace card_sound {
namespace {

using card_sound_test::FakeInput;
using card_sound_test::FakeSystem;
using std::chrono::milliseconds;

struct WatcherFixture : ::testing::Test {
  std::shared_ptr<capture::SharedSettings> settings = std::make_shared<capture::SharedSettings>();
  std::shared_ptr<capture::CaptureState> capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
  std::vector<milliseconds> slept;

  // The watcher gets the system pointer as it is now, so a test that replaces system has to do so
  // before calling this. The sleep callback holds this fixture, which must outlive the watcher.
  Watcher make() { return Watcher({settings, capture, system, [this](milliseconds m) { slept.push_back(m); }}); }
  // Writes all four settings on every call: an argument left out goes back to its default instead
  // of keeping the earlier value.
  void set(const std::string& source, const std::string& input = "", std::uint32_t volume = 100, bool on = true) {
    settings->update([&](config::Config& c) {
      c.window_title = source;
      c.card_sound_input = input;
      c.card_sound_volume = volume;
      c.card_sound = on;
    });
  }
  std::string status() const { return capture->sound_status.get(); }
  int open_streams() const {
    std::lock_guard lock(system->streams->mutex);
    return system->streams->open_now;
  }
  int opened() const {
    std::lock_guard lock(system->streams->mutex);
    return system->streams->opened;
  }
};

TEST_F(WatcherFixture, MissingThenPlayingWhenTheInputAppears) {
  system->inputs_list = {{"Built-in Mic"}};
  set("device:Cam Link", "Cam Link Audio");
  Watcher w = make();
  // A pass that leaves nothing playing returns 1500 ms, one that leaves sound playing 500 ms. The
  // microphone is not taken in place of the configured input.
  EXPECT_EQ(w.pass(), milliseconds(1500));
  EXPECT_EQ(status(), "missing|Cam Link Audio");
  EXPECT_EQ(open_streams(), 0);
  system->inputs_list.push_back({"Cam Link Audio"});
  EXPECT_EQ(w.pass(), milliseconds(500));
  EXPECT_EQ(status(), "playing|Cam Link Audio");
  // A running pass-through holds two streams, one input and one output.
  EXPECT_EQ(open_streams(), 2);
  EXPECT_EQ(w.pass(), milliseconds(500)) << "stays playing";
  EXPECT_EQ(opened(), 2);
}

TEST_F(WatcherFixture, VolumeChangeKeepsTheStreamsAndIsHeard) {
  system->inputs_list = {{"Card Audio", audio::StreamConfig{2, 48000, audio::SampleFormat::F32}}};
  set("device:Card", "", 100);
  Watcher w = make();
  w.pass();
  ASSERT_EQ(status(), "playing|Card Audio");
  set("device:Card", "", 50);
  EXPECT_EQ(w.pass(), milliseconds(500));
  EXPECT_EQ(opened(), 2) << "no restart for a volume change";
  // The output now plays at half level.
  auto& s = *system->streams;
  // 48000 / 10 * 2 = 9600 samples, 100 ms of stereo. The output stays silent until 30 ms (2880
  // samples) are buffered, so a much smaller buffer would give zeros instead of 0.8 * 0.5 = 0.4.
  std::vector<float> in(48000 / 10 * 2, 0.8f);
  s.input(in.data(), in.size());
  std::vector<float> out(256, 0.0f);
  s.output(out.data(), out.size());
  EXPECT_FLOAT_EQ(out[0], 0.4f);
  EXPECT_EQ(w.running()->samples_out(), 256u);
}

TEST_F(WatcherFixture, CardSoundOffStopsWithinAPassAndEmptiesTheStatus) {
  system->inputs_list = {{"Card Audio"}};
  set("device:Card");
  Watcher w = make();
  w.pass();
  ASSERT_EQ(status(), "playing|Card Audio");
  set("device:Card", "", 100, false);
  EXPECT_EQ(w.pass(), milliseconds(1500));
  EXPECT_EQ(status(), "");
  EXPECT_EQ(open_streams(), 0);
  EXPECT_EQ(w.running(), nullptr);
  // Another source empties a stale status too.
  capture->sound_status.set("none");
  set("obs:Game");
  // This source lacks the "device:" prefix and nothing is running, yet the pass still has to clear
  // the status.
  w.pass();
  EXPECT_EQ(status(), "");
}

// Three reasons for a rebuild, one after the other. Each adds two to opened (2, 4, 6, 8), while
// open_streams() back at 2 shows that the old pair was closed.
TEST_F(WatcherFixture, ADeadStreamOrAChangedInputRebuilds) {
  system->inputs_list = {{"Card Audio"}, {"Other Card Audio"}};
  set("device:Card");
  Watcher w = make();
  w.pass();
  ASSERT_EQ(opened(), 2);
  // The callback marks the pass-through dead but replaces nothing; the next pass does that.
  system->streams->input_error();  // the input stream failed
  EXPECT_TRUE(w.running()->dead());
  EXPECT_EQ(w.pass(), milliseconds(500));
  EXPECT_EQ(opened(), 4) << "rebuilt in the same pass";
  EXPECT_EQ(open_streams(), 2);
  EXPECT_FALSE(w.running()->dead());
  // A stopped output device without an error callback is seen by the pass's check.
  system->streams->stopped_output = true;
  w.pass();
  EXPECT_EQ(opened(), 6);
  // Cleared so that the next rebuild can come only from the changed input, not from another
  // reported stop.
  system->streams->stopped_output = false;
  set("device:Card", "Other Card Audio");
  w.pass();
  EXPECT_EQ(status(), "playing|Other Card Audio");
  EXPECT_EQ(opened(), 8);
  EXPECT_EQ(open_streams(), 2);
}

TEST_F(WatcherFixture, StartFailuresShowAsErrorsAndAreRetried) {
  struct Case {
    audio::StreamConfig input;
    std::optional<audio::StreamConfig> output;
    const char* status;
  };
  using F = audio::SampleFormat;
  // In turn: an input format that is refused, no default output, and an output format that is
  // refused although the I16 input is accepted.
  const Case cases[] = {
      {{2, 48000, F::I24}, audio::StreamConfig{2, 48000, F::F32},
       "error|the card's sound comes as I24, which isn't supported"},
      {{2, 48000, F::F32}, std::nullopt, "error|no speakers or headphones"},
      {{2, 48000, F::I16}, audio::StreamConfig{2, 48000, F::U8}, "error|the speakers take U8, which isn't supported"},
  };
  for (const auto& c : cases) {
    // A new system for each case starts the stream counts at zero, and make() then binds a new
    // watcher to it.
    system = std::make_shared<FakeSystem>();
    system->inputs_list = {{"Card Audio", c.input}};
    system->output = c.output;
    set("device:Card");
    Watcher w = make();
    EXPECT_EQ(w.pass(), milliseconds(1500));
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(open_streams(), 0) << "an input opened before the failure is closed";
    EXPECT_EQ(w.running(), nullptr);
  }
  // Nothing matched: "none"; the enumeration failing gives an empty list, so "none" too.
  system = std::make_shared<FakeSystem>();
  system->inputs_list = {{"Built-in Mic"}};
  set("device:Zork");
  Watcher w = make();
  w.pass();
  EXPECT_EQ(status(), "none");
  // An empty device name would pick the first input of a list that has one, so "none" here shows
  // that the failed enumeration left no inputs to choose from.
  system->enumeration_fails = true;
  set("device:");
  w.pass();
  EXPECT_EQ(status(), "none");
}

TEST(PassThroughStart, NotFoundAndUnreadableNames) {
  FakeSystem system;
  system.inputs_list = {{std::nullopt}, {"Card Audio"}};
  EXPECT_EQ(list_inputs(system), std::vector<std::string>{"Card Audio"});
  auto r = start_passthrough(system, "Gone", 1.0f);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "\"Gone\" not found");
  system.enumeration_fails = true;
  EXPECT_TRUE(list_inputs(system).empty());
  // Unlike list_inputs, which turns a failed enumeration into an empty list, start_passthrough
  // passes the error on.
  EXPECT_EQ(start_passthrough(system, "Card Audio", 1.0f).error().text(), "enumeration failed");
}

// Returns what print_inputs writes, with a failure added as a last "error: " line. The stream is
// closed before the buffer is read, because open_memstream sets the pointer and size on a flush or
// close, and the buffer is the caller's to free. The sleep does nothing, so no time passes between
// start and counters.
std::string printed(FakeSystem& system, const std::optional<std::string>& name) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buffer, &size);
  const base::Status tried = print_inputs(system, name, f, [](milliseconds) {});
  std::fclose(f);
  std::string out(buffer, size);
  std::free(buffer);
  // The failure is the tool's error, not a line of its output.
  return tried ? out : out + "error: " + tried.error().text() + "\n";
}

TEST(PrintInputs, ListsThenTriesOneInput) {
  FakeSystem system;
  EXPECT_EQ(printed(system, std::nullopt), "inputs: []\nerror: no sound input found (is the sound server running?)\n");
  // Added out of order: the list is printed sorted, and without a name the first sorted input, "A
  // mic", is tried. Its I32 format makes that attempt fail.
  system.inputs_list = {{"B \"card\""}, {"A mic", {2, 48000, audio::SampleFormat::I32}}};
  EXPECT_EQ(printed(system, std::nullopt),
            "inputs: [\"A mic\", \"B \\\"card\\\"\"]\n"
            "error: \"A mic\": the card's sound comes as I32, which isn't supported\n");
  // The counters stay at 0 because nothing calls the fake's data callbacks. Quotes inside a name
  // are escaped both in the list and in the result line.
  EXPECT_EQ(printed(system, std::string("B \"card\"")),
            "inputs: [\"A mic\", \"B \\\"card\\\"\"]\n\"B \\\"card\\\"\": 0 samples in, 0 out, alive true\n");
  // The list is printed before the input is tried, so it appears even when the name isn't found.
  EXPECT_EQ(printed(system, std::string("Gone")),
            "inputs: [\"A mic\", \"B \\\"card\\\"\"]\nerror: \"Gone\": \"Gone\" not found\n");
}

}  // namespace
}  // namespace card_sound
