/*
 * Choosing a decoder and counting its work are tested mostly with scripted decoders, so the
 * expected results don't depend on the machine's graphics chip. The table tests give stream
 * options to open_decoder and compare the decoder it returns, the notes it reports and, with
 * scripted back-ends, the order in which it asked for them. The counting tests pass units through
 * a wrapped decoder and then read the statistics record it shares with the test. The tests take
 * text_lock when they read the codec and decoder texts directly; the counters are atomic and need
 * no lock.
 */
#include "console_stream/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/thread_annotations.h"

namespace stream {
namespace {

// A decoder that only says its name and gives what it is told.
class Scripted final : public decode::VideoDecoder {
 public:
  explicit Scripted(std::string name, decode::DecodeOutcome next = decode::Nothing{})
      : name_(std::move(name)), next_(std::move(next)) {}
  // The unit's bytes are ignored. A scripted picture shrinks to its size when the caller doesn't
  // want the pixels, so one object can produce both kinds of outcome; other outcomes ignore
  // `want`. `next_` is copied out, so repeated calls give the same answer.
  decode::DecodeOutcome decode(std::span<const std::uint8_t>, bool want) override {
    if (!want && std::holds_alternative<decode::DecodedPicture>(next_)) {
      const auto& p = std::get<decode::DecodedPicture>(next_);
      return decode::SizeOnly{p.width, p.height};
    }
    return next_;
  }
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
  decode::DecodeOutcome next_;
};

struct Asked {
  bool h265;
  std::uint32_t w, h;
};

// The rows fix the order of the attempts: hardware H.265, hardware H.264, then software, with a
// note for a step down. The note about decoding on the CPU belongs to a software decoder that did
// open: when both kinds fail, the row expects an error and no notes.
TEST(OpenDecoder, RulesOverScriptedBackEnds) {
  const struct Case {
    const char* what;
    bool ps5, hardware, h265_setting;
    // The height set for the console under test. The rows expect 720 to ask for 1280x720, and 1,
    // 1080 and 1440 to ask for 1920x1080.
    std::uint32_t rows;
    bool hw_h265_ok, hw_h264_ok, sw_ok;
    // expected
    const char* error;  // empty: opens
    // Not compared in a row that expects an error, and neither is `h265`; the loop moves on after
    // checking the error's text.
    const char* name;
    bool h265;
    std::vector<std::string> notes;
    // Compared as a whole list, so a back-end asked twice, too early or needlessly fails the row.
    std::vector<std::string> asked;  // "hw265@WxH", "hw264@WxH", "sw"
  } cases[] = {
      {"software H.264", true, false, false, 1080, true, true, true, "", "OpenH264", false, {}, {"sw"}},
      {"software with H.265 asked", true, false, true, 1080, true, true, true, "", "OpenH264", false,
       {"the software decoder (OpenH264) has no H.265: the stream is H.264 (H.265 needs Video decoder: Hardware)"},
       {"sw"}},
      {"hardware H.265", true, true, true, 720, true, true, true, "", "GPU", true, {}, {"hw265@1280x720"}},
      {"hardware H.265 failing", true, true, true, 1080, false, true, true, "", "GPU", false,
       {"H.265 needs the graphics chip's decoder (no H.265 here): the stream is H.264"},
       {"hw265@1920x1080", "hw264@1920x1080"}},
      {"hardware H.265 and H.264 failing", true, true, true, 1080, false, false, true, "", "OpenH264", false,
       {"H.265 needs the graphics chip's decoder (no H.265 here): the stream is H.264",
        "hardware decoding unavailable (no graphics chip): decoding on the CPU"},
       {"hw265@1920x1080", "hw264@1920x1080", "sw"}},
      {"hardware H.264 failing", false, true, false, 720, true, false, true, "", "OpenH264", false,
       {"hardware decoding unavailable (no graphics chip): decoding on the CPU"}, {"hw264@1280x720", "sw"}},
      {"hardware and software failing", false, true, false, 720, true, false, false, "video decoder: broken", "",
       false, {}, {"hw264@1280x720", "sw"}},
      {"the Xbox never H.265", false, true, true, 1, true, true, true, "", "GPU", false, {}, {"hw264@1920x1080"}},
      {"any other resolution is 1080", true, true, false, 1440, true, true, true, "", "GPU", false, {},
       {"hw264@1920x1080"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked, notes;
    decode::Backends b;
    b.hardware = [&](bool h265, std::uint32_t w, std::uint32_t h) -> base::Result<decode::DecoderPtr> {
      asked.push_back(std::string(h265 ? "hw265@" : "hw264@") + std::to_string(w) + "x" + std::to_string(h));
      // The two codecs fail with different words, and the expected notes quote them in brackets,
      // so a note carrying the other codec's reason is noticed.
      if (h265 ? !c.hw_h265_ok : !c.hw_h264_ok) return base::Error(h265 ? "no H.265 here" : "no graphics chip");
      return decode::DecoderPtr(std::make_unique<Scripted>("GPU"));
    };
    b.software = [&]() -> base::Result<decode::DecoderPtr> {
      asked.push_back("sw");
      if (!c.sw_ok) return base::Error("video decoder: broken");
      return decode::DecoderPtr(std::make_unique<Scripted>("OpenH264"));
    };
    capture::StreamOpts o;
    o.hardware_decoder = c.hardware;
    o.h265 = c.h265_setting;
    (c.ps5 ? o.ps5_height : o.xbox_height) = c.rows;
    (c.ps5 ? o.xbox_height : o.ps5_height) = 720;  // the other console's setting plays no part
    auto stats = reset_stats();
    // The last argument puts the scripted back-ends in place of the system's own.
    auto r = open_decoder(o, c.ps5, stats, [&](const std::string& n) { notes.push_back(n); }, b);
    EXPECT_EQ(asked, c.asked) << c.what;
    EXPECT_EQ(notes, c.notes) << c.what;
    if (*c.error) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().text(), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(r) << c.what << ": " << r.error().text();
    EXPECT_EQ(r->h265, c.h265) << c.what;
    EXPECT_EQ(r->decoder->name(), c.name) << c.what;
    {
      base::MutexLock lock(stats->text_lock);
      EXPECT_EQ(stats->codec, c.h265 ? "H.265" : "H.264") << c.what;
    }
    {
      base::MutexLock lock(stats->text_lock);
      EXPECT_EQ(stats->decoder, c.name) << c.what;
    }
  }
}

// The system's own back-ends on a machine without a render node: the choices and notes of the rules above, and the
// statistics name OpenH264, the decoder that runs.
TEST(OpenDecoder, WithoutARenderNodeHardwareFallsBackToOpenH264) {
  // With an error code the iterator doesn't throw: a missing /dev/dri sets `ec`, the loop is
  // passed over and the test goes on as on a machine without a render node.
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    // rfind from position 0 tests the start of the name: renderD128 matches, card0 doesn't.
    if (it->path().filename().string().rfind("renderD", 0) == 0) GTEST_SKIP() << "this machine has a render node";
  }
  // The inner brackets belong to the back-end's own error text, which the note quotes whole. The
  // PS5 case below meets the same reason twice, once for each codec, and so expects two notes.
  const std::string no_chip =
      "hardware decoding unavailable (no graphics chip (no render node in /dev/dri)): decoding on the CPU";
  const struct Case {
    const char* what;
    bool ps5, h265;
    std::vector<std::string> notes;
  } cases[] = {
      {"Xbox, hardware H.264", false, false, {no_chip}},
      {"PS5, hardware H.265",
       true,
       true,
       {"H.265 needs the graphics chip's decoder (no graphics chip (no render node in /dev/dri)): the stream is H.264",
        no_chip}},
  };
  for (const Case& c : cases) {
    capture::StreamOpts o;
    o.hardware_decoder = true;
    o.h265 = c.h265;
    std::vector<std::string> notes;
    auto stats = reset_stats();
    auto r = open_decoder(o, c.ps5, stats, [&](const std::string& n) { notes.push_back(n); });
    ASSERT_TRUE(r) << c.what << ": " << r.error().text();
    EXPECT_FALSE(r->h265) << c.what;
    EXPECT_EQ(r->decoder->name(), "OpenH264") << c.what;
    EXPECT_EQ(notes, c.notes) << c.what;
    base::MutexLock lock(stats->text_lock);
    EXPECT_EQ(stats->decoder, "OpenH264") << c.what;
    EXPECT_EQ(stats->codec, "H.264") << c.what;
  }
}

// Three wrapped decoders share one record, so the expected values are running totals: 1 + 2 + 1 =
// 4 units and 400 bytes by the end. A unit that gives nothing still counts as received, but not as
// decoded.
TEST(CountingDecoder, CountsUnitsBytesPicturesAndFailures) {
  auto stats = reset_stats();
  decode::DecodedPicture pic;
  pic.width = 640;
  pic.height = 360;
  const std::vector<std::uint8_t> unit(100, 0);
  CountingDecoder nothing(std::make_unique<Scripted>("a"), stats);
  EXPECT_TRUE(std::holds_alternative<decode::Nothing>(nothing.decode(unit, true)));
  EXPECT_EQ(stats->received, 1u);
  EXPECT_EQ(stats->bytes, 100u);
  EXPECT_EQ(stats->decoded, 0u);

  CountingDecoder pictures(std::make_unique<Scripted>("b", pic), stats);
  EXPECT_TRUE(std::holds_alternative<decode::SizeOnly>(pictures.decode(unit, false)));  // still a decoded picture
  EXPECT_TRUE(std::holds_alternative<decode::DecodedPicture>(pictures.decode(unit, true)));
  EXPECT_EQ(stats->decoded, 2u);
  // 640 in the upper 32 bits and 360 in the lower, the layout that take_stats takes apart.
  EXPECT_EQ(stats->picture_size, (std::uint64_t{640} << 32) | 360);

  // A failed call adds to `bad`, and its unit and bytes are counted like the others.
  CountingDecoder failing(std::make_unique<Scripted>("c", decode::Failed{"bad"}), stats);
  EXPECT_TRUE(std::holds_alternative<decode::Failed>(failing.decode(unit, true)));
  EXPECT_EQ(stats->bad, 1u);
  EXPECT_EQ(stats->received, 4u);
  EXPECT_EQ(stats->bytes, 400u);
  EXPECT_EQ(failing.name(), "c");
}

// A decoder that finds out where it decodes from the stream itself (VA-API set up, the stream on the CPU): the
// statistics follow the name after each unit.
TEST(CountingDecoder, TheStatisticsNameTheDecoderInUse) {
  class Moving final : public decode::VideoDecoder {
   public:
    decode::DecodeOutcome decode(std::span<const std::uint8_t>, bool) override {
      // The count is raised first, so the first unit selects index 1 and the second index 2, where
      // later calls stay. Going back to the first name shows that the name is read again after the
      // second unit too, not just after the first.
      name_ = names_[std::min<std::size_t>(++calls_, 2)];
      return decode::SizeOnly{1280, 720};
    }
    std::string_view name() const override { return name_; }

   private:
    const char* names_[3] = {"libavcodec (VA-API)", "libavcodec", "libavcodec (VA-API)"};
    std::size_t calls_ = 0;
    // Members are initialised in the order of their declaration, so `names_` has to stay above
    // this one.
    std::string name_ = names_[0];
  };
  decode::Backends b;
  b.hardware = [](bool, std::uint32_t, std::uint32_t) -> base::Result<decode::DecoderPtr> {
    return decode::DecoderPtr(std::make_unique<Moving>());
  };
  // A fallback to software would make open_decoder fail, and the assertion on `r` would show it.
  b.software = []() -> base::Result<decode::DecoderPtr> { return base::Error("unused"); };
  capture::StreamOpts o;
  o.hardware_decoder = true;
  auto stats = reset_stats();
  auto r = open_decoder(o, false, stats, {}, b);
  ASSERT_TRUE(r) << r.error().text();
  {
    // No unit has been decoded yet: this is the name recorded at opening.
    base::MutexLock lock(stats->text_lock);
    EXPECT_EQ(stats->decoder, "libavcodec (VA-API)");
  }
  const std::vector<std::uint8_t> unit(10, 0);
  (void)r->decoder->decode(unit, false);
  {
    base::MutexLock lock(stats->text_lock);
    EXPECT_EQ(stats->decoder, "libavcodec");
  }
  // take_stats takes text_lock itself, so the block above has to release it first.
  EXPECT_EQ(take_stats(*stats).decoder, "libavcodec");
  (void)r->decoder->decode(unit, false);
  {
    base::MutexLock lock(stats->text_lock);
    EXPECT_EQ(stats->decoder, "libavcodec (VA-API)");
  }
}

}  // namespace
}  // namespace stream
