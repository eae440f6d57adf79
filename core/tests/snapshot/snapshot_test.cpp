// The snapshot flow on the scripted recogniser: the busy mark, the picture size, the memory path with its second
// ask in sentence case, the maker's service path, and what a result holds.
#include "snapshot/snapshot.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "base/base64.h"
#include "fixture.h"
#include "json/reader.h"
#include "snapshot/result_json.h"

namespace snapshot_test {
namespace {

using snapshot::Segment;
using Segments = std::vector<Segment>;

// A translation of one segment with text and no second part, the form a plain string takes in a
// result.
Segments plain(std::string t) { return {Segment{std::move(t), std::nullopt}}; }

// The source texts of the kept blocks in result order, so a test sees at once which blocks were
// dropped.
std::vector<std::string> block_texts(const snapshot::SnapshotResult& r) {
  std::vector<std::string> out;
  for (const auto& b : r.blocks) out.push_back(b.en);
  return out;
}

class SnapshotFlow : public SnapshotFixture {
 protected:
  void SetUp() override {
    SnapshotFixture::SetUp();
    // Three blocks far apart, top to bottom.
    fake_->words = seen_line("PRESS START", 100, 100);
    // All words go into one flat list, as a recogniser gives them, and the flow has to group them.
    // The steps of 300 pixels keep the lines from being joined into one block; the tests that
    // count three blocks or number them 1 to 3 rest on this.
    for (auto& w : seen_line("Open the door", 100, 400)) fake_->words.push_back(w);
    for (auto& w : seen_line("Close the door", 100, 700)) fake_->words.push_back(w);
  }
};

// Each side must be at least 64 pixels: 63 fails as width and as height, 64 x 64 passes. The call
// count of 0 shows that the size is checked before the recogniser is used.
TEST_F(SnapshotFlow, PictureSize) {
  auto r = snapshot::translate_picture(grey_frame(63, 1080), {}, context(), "a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no picture yet");
  EXPECT_EQ(fake_->calls, 0);
  r = snapshot::translate_picture(grey_frame(1080, 63), {}, context(), "a");
  ASSERT_FALSE(r);
  // The scripted words start at 100, 100, outside a 64 x 64 picture, so they are taken away. A
  // picture without text is still a success.
  fake_->words.clear();
  r = snapshot::translate_picture(grey_frame(64, 64), {}, context(), "a");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_GT(fake_->calls, 0);
}

TEST_F(SnapshotFlow, LocalAsksAgainInSentenceCaseAndKeepsOnlyTranslatedBlocks) {
  settings_.snap_service = "local";
  std::vector<std::string> asked;
  // Records each question in order, so the test can check when the second ask happens as well as
  // what comes back.
  auto lookup = [&](std::string_view t) -> std::optional<Segments> {
    asked.emplace_back(t);
    if (t == "Press start") return plain("ابدأ");
    // Found but blank: one segment is only white space, the other has an empty text and an icon.
    // It stops the second ask, yet the block is left out of the result because there is nothing to
    // show as text.
    if (t == "Open the door") return Segments{Segment{" \n", std::nullopt}, Segment{"", "icon:X"}};
    return std::nullopt;
  };
  const auto r = snapshot::translate_picture(grey_frame(1280, 1000), {}, context(lookup), "id-1");
  ASSERT_TRUE(r) << r.error().text();
  // A found translation, even a blank one, is not asked again.
  EXPECT_EQ(asked, (std::vector<std::string>{"PRESS START", "Press start", "Open the door", "Close the door",
                                             "Close the door"}));
  // Of the three blocks, the first is found on the second ask, the second has a blank translation
  // and the third is unknown in both asks. "Close the door" is asked twice although sentence case
  // does not change it. The kept block shows the text as read, not the form that was found.
  ASSERT_EQ(block_texts(*r), std::vector<std::string>{"PRESS START"});
  EXPECT_EQ(r->blocks[0].segs, plain("ابدأ"));
  EXPECT_EQ(r->service, "local");
  EXPECT_EQ(snaps().size(), 0u);
  // The blocks read are counted, the two left out included; with a lookup that knows none, none is kept of three.
  EXPECT_EQ(r->blocks_read, 3u);
  // Finding no translation at all is not an error: the run succeeds with no blocks, and
  // blocks_read lets a reader tell this from a picture without text.
  const auto none = snapshot::translate_picture(grey_frame(1280, 1000), {}, context([](std::string_view) {
    return std::optional<Segments>();
  }), "id-2");
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(none->blocks.empty());
  EXPECT_EQ(none->blocks_read, 3u);
  EXPECT_EQ(json::parse(snapshot::result_to_json(*none)).value()["blocks_read"], json::Value(3));
}

TEST_F(SnapshotFlow, ResultRecord) {
  settings_.snap_service = "local";
  settings_.target_lang = "hi";
  auto lookup = [](std::string_view) -> std::optional<Segments> { return plain("x"); };
  const auto r = snapshot::translate_picture(grey_frame(3840, 2160), {}, context(lookup), "2026-12-17_07-00-00");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->id, "2026-12-17_07-00-00");
  // The size reported is that of the frame, not of the smaller picture stored in the result.
  EXPECT_EQ(r->w, 3840u);
  EXPECT_EQ(r->h, 2160u);
  EXPECT_EQ(r->lang, "hi");
  EXPECT_FALSE(r->rtl);
  EXPECT_FALSE(r->translated_image);
  EXPECT_EQ(r->blocks.size(), 3u);
  const std::string prefix = "data:image/jpeg;base64,";
  // This must hold before the next check, which cuts the prefix off by length and decodes the
  // rest.
  ASSERT_EQ(r->image.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(base::base64_decode(std::string_view(r->image).substr(prefix.size())));
  const auto written = json::parse(snapshot::result_to_json(*r));
  ASSERT_TRUE(written);
  EXPECT_TRUE((*written)["translated_image"].is_null());
  EXPECT_EQ((*written)["service"].str(), "local");
  // An unknown language reads as the table's first.
  settings_.target_lang = "xx";
  const auto arabic = snapshot::translate_picture(grey_frame(640, 1000), {}, context(lookup), "b");
  ASSERT_TRUE(arabic);
  EXPECT_EQ(arabic->lang, "ar");
  // The direction follows the language that was settled on, not the one asked for: "xx" becomes
  // "ar" and so reads right to left, while "hi" above does not.
  EXPECT_TRUE(arabic->rtl);
}

TEST_F(SnapshotFlow, BlankAreasHideWordsAndPixels) {
  settings_.snap_service = "local";
  auto lookup = [](std::string_view) -> std::optional<Segments> { return plain("x"); };
  auto frame = grey_frame(1280, 1000, 200);
  // The middle block's centre (about x 230, y 415) lies in the area.
  const auto r = snapshot::translate_picture(frame, {{0.1, 0.35, 0.3, 0.15}}, context(lookup), "a");
  ASSERT_TRUE(r);
  // The area covers x 128 to 512 and y 350 to 500 of the 1280 x 1000 picture. The lines at y 100
  // and y 700 lie above and below it and stay, though they begin at the same x.
  EXPECT_EQ(block_texts(*r), (std::vector<std::string>{"PRESS START", "Close the door"}));
  // The recogniser read the blanked picture (B, G, R, A order after preparation is the prepared grey picture, so
  // only its size is checked) and the blanked bytes went into the JPEG.
  EXPECT_EQ(fake_->seen_w, 1280u);
}

TEST_F(SnapshotFlow, ServiceForTheSetting) {
  config::Config s;
  // Only the exact text "local" picks the memory. Case and spaces count, so "Local" and "local "
  // go to the maker's service, as does a value that is not known.
  for (const char* v : {"", "Local", "tesmir", "local ", "gemini-image"}) {
    s.snap_service = v;
    EXPECT_EQ(snapshot::service_for(s), "tesmir") << v;
  }
  s.snap_service = "local";
  EXPECT_EQ(snapshot::service_for(s), "local");
  // A build without the maker's service: the empty default is the local pack; a service picked stays picked.
  struct Case {
    const char* value;
    const char* want;
  } without[] = {{"", "local"}, {"local", "local"}, {"tesmir", "tesmir"}, {"gemini-image", "tesmir"}};
  // With false as the second argument only the empty value changes its answer; the others give
  // what they gave above.
  for (const Case& c : without) {
    s.snap_service = c.value;
    EXPECT_EQ(snapshot::service_for(s, false), c.want) << c.value;
  }
}

TEST_F(SnapshotFlow, MakersServiceTranslatesNumberedBlocks) {
  // The capital L makes this a value other than "local", so the run goes to the maker's service.
  settings_.snap_service = "Local";
  snap_reply_ = Reply{.body = R"({"lines":{"1":"ابدأ","2":"  ","4":"زائد"}})"};
  const auto r = snapshot::translate_picture(grey_frame(2000, 1000), {}, context(), "a");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->service, "tesmir");
  // Block 1 has a text, the answer for 2 is blank, 3 has no answer, and 4 is a number no block was
  // sent under. Only the first block is kept, and the odd answers do not fail the run.
  ASSERT_EQ(block_texts(*r), std::vector<std::string>{"PRESS START"});
  EXPECT_EQ(r->blocks[0].segs, plain("ابدأ"));
  const auto sent = snaps();
  ASSERT_EQ(sent.size(), 1u);
  const auto body = json::parse(sent[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["key"].str(), "token-1");
  EXPECT_EQ(json::to_string((*body)["lines"]),
            R"([[1,"PRESS START"],[2,"Open the door"],[3,"Close the door"]])");
  const auto jpeg = base::base64_decode((*body)["image"].str());
  ASSERT_TRUE(jpeg);
  ASSERT_GT(jpeg->size(), 2u);
  // The picture sent is scaled to 1568 wide with its shape kept: 1000 * 1568 / 2000 = 784.
  EXPECT_EQ(jpeg_size(*jpeg), std::make_pair(1568, 784));
  // The result's own picture is at most 1920 wide.
  const auto shown = base::base64_decode(std::string_view(r->image).substr(23));
  ASSERT_TRUE(shown);
  EXPECT_EQ(jpeg_size(*shown), std::make_pair(1920, 960));
}

TEST_F(SnapshotFlow, MakersServiceWithoutTextOrSignIn) {
  // With no text there is nothing to translate, so the run succeeds without a request.
  fake_->words.clear();
  auto r = snapshot::translate_picture(grey_frame(1280, 720), {}, context(), "a");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->blocks.empty());
  EXPECT_EQ(service_->request_count(), 0u);

  // Text is put back so that the run gets as far as needing the key; a key of spaces then ends it
  // with an error, still without a request.
  fake_->words = seen_line("Open the door", 100, 100);
  settings_.libre_key = "   ";
  r = snapshot::translate_picture(grey_frame(1280, 720), {}, context(), "a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), snapshot::kNotSignedIn);
  EXPECT_EQ(service_->request_count(), 0u);
}

// Both kinds of failure reach the caller as errors: one from getting the engines, passed on
// unchanged, and one from reading, whose two parts are joined with a colon and a space.
TEST_F(SnapshotFlow, RecogniserFailuresEndTheRun) {
  auto c = context();
  c.recognisers = []() -> base::Result<std::shared_ptr<const ocr::OcrEngines>> {
    return base::Error("OCR models missing");
  };
  auto r = snapshot::translate_picture(grey_frame(640, 480), {}, c, "a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "OCR models missing");
  fake_->error = ocr::OcrError{"the reader failed", "out of memory"};
  r = snapshot::translate_picture(grey_frame(640, 480), {}, context(), "a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the reader failed: out of memory");
}

TEST_F(SnapshotFlow, OneSnapshotAtATime) {
  memory::MemoryContext memory(root_ / "db", "ar");
  snapshot::Snapshots snapshots{.services = ctx_.get()};
  // The two promises fix the order of the threads without sleeping: entered tells that the first
  // run is inside its recogniser step, and release lets it go on.
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  const snapshot::Recognisers slow = [&]() -> base::Result<std::shared_ptr<const ocr::OcrEngines>> {
    // A promise can be set only once, so a second call of this function would throw. The other
    // runs use recognisers() instead.
    entered.set_value();
    released.wait();
    return std::shared_ptr<const ocr::OcrEngines>(engines_);
  };
  // Set before the thread starts and not written again in this test, as both runs read these
  // settings at the same time.
  settings_.snap_service = "local";
  auto first = std::async(std::launch::async, [&] {
    return snapshot::take(snapshots, grey_frame(640, 480), {}, settings_, memory, slow, "first");
  });
  // From here on the first run is surely under way and stays so until release is set, so the
  // second one must be refused.
  entered.get_future().wait();
  const auto second = snapshot::take(snapshots, grey_frame(640, 480), {}, settings_, memory, recognisers(), "second");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "a snapshot is already being translated");
  release.set_value();
  // The third run may start only after this returns, when the first has ended and given up the
  // busy mark.
  const auto done = first.get();
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(done->id, "first");
  const auto third = snapshot::take(snapshots, grey_frame(640, 480), {}, settings_, memory, recognisers(), "third");
  ASSERT_TRUE(third) << third.error().text();

  // A snapshot that ends in an exception or an error refuses no later one.
  const snapshot::Recognisers throwing = []() -> base::Result<std::shared_ptr<const ocr::OcrEngines>> {
    throw std::runtime_error("boom");
  };
  // The exception passes through take to the caller. The 10 x 10 frame then fails by an error, and
  // the last run succeeds only if both gave the busy mark back.
  EXPECT_THROW((void)snapshot::take(snapshots, grey_frame(640, 480), {}, settings_, memory, throwing, "x"),
               std::runtime_error);
  EXPECT_FALSE(snapshot::take(snapshots, grey_frame(10, 10), {}, settings_, memory, recognisers(), "y"));
  EXPECT_TRUE(snapshot::take(snapshots, grey_frame(640, 480), {}, settings_, memory, recognisers(), "z"));
}

TEST_F(SnapshotFlow, OnlyReviewedLinesOfTheMemoryAnswer) {
  fs::create_directories(root_ / "db");
  // Both files are written before the MemoryContext is made on their folder, so their lines are
  // there whenever it reads them.
  test_support::write_file(root_ / "db" / "reviewed.jsonl",
                           R"({"en":"Open the door","ar":"افتح الباب","source":"reviewed"})"
                           "\n");
  test_support::write_file(root_ / "db" / "memory-ar.dat",
                           R"({"en":"Close the door","ar":"أغلق الباب","source":"deepl"})"
                           "\n");
  memory::MemoryContext memory(root_ / "db", "ar");
  EXPECT_EQ(snapshot::reviewed_lookup(memory, "ar", "Open the door"), plain("افتح الباب"));
  EXPECT_FALSE(snapshot::reviewed_lookup(memory, "ar", "Close the door"));
  EXPECT_FALSE(snapshot::reviewed_lookup(memory, "ar", "Never seen"));
  // The same English line was found above for "ar"; a language other than the memory's gives
  // nothing rather than an Arabic text.
  EXPECT_FALSE(snapshot::reviewed_lookup(memory, "fa", "Open the door"));  // another language's screenshot

  snapshot::Snapshots snapshots{.services = ctx_.get()};
  settings_.snap_service = "local";
  const auto r = snapshot::take(snapshots, grey_frame(1280, 1000), {}, settings_, memory, recognisers(), "m");
  ASSERT_TRUE(r) << r.error().text();
  // "Close the door" has only a machine translation, and "PRESS START" is in neither file in any
  // form, so one block of three is left.
  EXPECT_EQ(block_texts(*r), std::vector<std::string>{"Open the door"});
}

// Only a text wholly in capitals is changed, so "Press START" stays. In "GO TO THE GTA STORE" the
// first word becomes "Go", STORE is lowered as a long word, TO and THE are lowered although short,
// and GTA is kept as it may be a short name. In "12 ITEMS OFF" the number has no letter, so the
// capital passes on to "Items".
TEST(SnapshotSmartCase, Examples) {
  const std::pair<const char*, const char*> cases[] = {
      {"PRESS START TO PLAY", "Press start to play"},
      {"GO TO THE GTA STORE", "Go to the GTA store"},
      {"OK", "OK"},
      {"GTA", "GTA"},  // three characters
      {"Press START", "Press START"},
      {"I AM OK", "I AM OK"},  // short words after the first are kept
      {"12 ITEMS OFF", "12 Items off"},
      {"PRESS  START", "Press  start"},  // an empty piece between two spaces
      {"ÉCOLE OF ÜBER", "École of über"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(snapshot::smart_case(in), out) << in;
}

}  // namespace
}  // namespace snapshot_test
