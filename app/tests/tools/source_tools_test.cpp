// The picture-source tools through the real program: the device list, a grab from a capture card that isn't there,
// and a grab from a source of the stream-recording program's stand-in.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "fake_obs.h"
#include "image_decode/decode.h"
#include "json/reader.h"
#include "pulse_daemon/daemon.h"
#include "run.h"

namespace {

namespace fs = std::filesystem;
using obs_test::FakeObs;
using tools_fixture::run_quorvel;

// The process id in the name keeps test programs that run at the same time apart. Calls within one
// process get the same folder, and `create_directories` accepts one that already exists.
fs::path out_dir() {
  const fs::path d = fs::temp_directory_path() / ("qv-source-tools-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

std::vector<std::uint8_t> jpeg(int w, int h) {
  // The cast comes before the multiplications, so the size is computed as `std::size_t` and not as
  // `int`.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  // The cast wraps at 256, so the bytes vary instead of giving one flat colour: index 36 gives
  // 252, index 37 gives 259 - 256 = 3.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With `out` null and `size` 0, TurboJPEG allocates the output buffer itself. The pitch of 0
  // stands for tightly packed rows of w * 3 bytes.
  tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 95, 0);
  // The bytes are copied before `tjFree`, because the buffer belongs to TurboJPEG and is gone
  // afterwards.
  std::vector<std::uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

TEST(SourceTools, DeviceListAndAGrabFromACardThatIsNotThere) {
  // The empty list can be expected only on a machine without this device node. The grab below runs
  // either way, since it asks for a card by a made-up name.
  if (!fs::exists("/dev/video0")) {
    const auto list = run_quorvel({"--list-devices"});
    EXPECT_EQ(list.exit_code, 1);
    EXPECT_EQ(list.out, "");
    EXPECT_EQ(list.err, "error: no capture devices found\n");
  }
  const std::string out = (out_dir() / "card.png").string();
  const auto r = run_quorvel({"--grab-device", "No such card", out});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "error: no frame from the device: Capture device \"No such card\": capture device \"No such card\" not "
            "found (unplugged?)\n");
  // A failed grab must not leave a picture behind, not even an empty file.
  EXPECT_FALSE(fs::exists(out));
}

TEST(SourceTools, TestSoundListsTheInputsAndTriesOneSilently) {
  if (!test_support::on_path("pulseaudio")) GTEST_SKIP() << "no PulseAudio daemon here";
  const fs::path dir = out_dir() / "pulse";
  {
    // The inner block ends this daemon before the second one starts, so the later run cannot find
    // these inputs.
    test_support::PulseDaemon daemon(dir, test_support::kCardAndSpeakers);
    ASSERT_TRUE(daemon.ready()) << daemon.failure();
    const auto r = run_quorvel({"--test-sound"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Without a name the tool lists the inputs and tries the first one. The sample counts depend
    // on timing, so they are matched as digits.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("inputs: \\[\"Monitor of card\", \"Monitor of deep\", \"Monitor of "
                                                   "speakers\"\\]\n\"Monitor of card\": [0-9]+ samples in, [0-9]+ "
                                                   "out, alive true\n")))
        << r.out;
    // A name picks that input instead of the first. This one is found but delivers a sample format
    // the tool refuses, so the error names the format and not a missing input.
    const auto deep = run_quorvel({"--test-sound", "Monitor of deep"});
    EXPECT_EQ(deep.exit_code, 1);
    EXPECT_EQ(deep.err, "error: \"Monitor of deep\": the card's sound comes as I24, which isn't supported\n");
  }
  test_support::PulseDaemon empty(dir / "empty", "");
  ASSERT_TRUE(empty.ready()) << empty.failure();
  const auto r = run_quorvel({"--test-sound"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // The empty list is still printed to standard output before the error ends the run.
  EXPECT_EQ(r.out, "inputs: []\n");
  EXPECT_EQ(r.err, "error: no sound input found (is the sound server running?)\n");
}

TEST(SourceTools, GrabObsPrintsTheSourcesTheTimesAndSavesTheFrame) {
  FakeObs::Options o;
  o.ask_password = true;
  o.password = "pw-of-the-test";
  FakeObs fake(o);
  // The inputs are set with "Scene text" first, while the expected output below names "Card"
  // first: the printed order is not the order given here.
  fake.set_inputs(*json::parse(
      R"([{"inputName":"Scene text","inputKind":"text_ft2_source_v2"},{"inputName":"Card","inputKind":"dshow_input"}])"));
  fake.set_screenshot(FakeObs::data_url(jpeg(320, 180)));
  const fs::path appdata = out_dir() / "appdata";
  fs::create_directories(appdata / "com.tesmir.pc");
  std::ofstream(appdata / "com.tesmir.pc" / "config.json")
      << R"({"obs_port": )" << fake.port() << R"(, "obs_password": "pw-of-the-test"})";
  const std::map<std::string, std::string> env = {{"APPDATA", appdata.string()}};

  const std::string out = (out_dir() / "obs.png").string();
  const auto r = run_quorvel({"--grab-obs", "Card", out}, env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The path becomes part of a pattern, so its special characters are escaped first: ".png" turns
  // into "\.png", where `$&` puts back the matched character.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("OBS sources: Card, Scene text\n"
                                                 "full frame 320x180 in [0-9]+ ms; preview JPEG [0-9]+ KB in [0-9]+ ms\n"
                                                 "saved to " + std::regex_replace(out, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                                 " \\([0-9]+ ms total\\)\n")))
      << r.out;
  // The saved file is decoded again, so the size is checked on the picture itself and not just on
  // the printed text.
  auto saved = image_decode::decode_file(out);
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved->width, 320u);
  EXPECT_EQ(saved->height, 180u);

  fake.set_screenshot("");  // the stand-in knows no source now
  // The extra "x" gives a path the first run did not write, so the check for a missing file below
  // cannot be upset by the earlier picture.
  const auto missing = run_quorvel({"--grab-obs", "Nope", out + "x"}, env);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "OBS sources: Card, Scene text\n");
  EXPECT_EQ(missing.err, "error: OBS: No source was found by the name of `Nope`.\n");
  EXPECT_FALSE(fs::exists(out + "x"));
  // The password must not show up in either stream, neither after a successful grab nor after a
  // failed one.
  for (const auto& text : {r.out, r.err, missing.out, missing.err}) EXPECT_EQ(text.find("pw-of-the-test"), std::string::npos);
}

}  // namespace
