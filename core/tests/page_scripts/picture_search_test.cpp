// The picture store and the picture search of page scripts.
#include "pagescript/picture_search.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <random>

#include "base/base64.h"
#include "game_icons/picture_codec.h"
#include "json/reader.h"
#include "json/writer.h"
#include "pagescript/calls.h"
#include "support.h"

namespace pagescript {
namespace {

using testing_support::frame;
using testing_support::load;

// A w x h PNG of grey values from the function, as base64.
template <class Fn>
std::string png64(std::uint32_t w, std::uint32_t h, Fn grey) {
  // Filled with 255 so that alpha stays opaque; the loop writes only the three colour channels,
  // all with the same value.
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 255);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) rgba[(std::size_t{y} * w + x) * 4 + c] = grey(x, y);
  auto png = game_icons::encode_png(rgba, w, h);
  EXPECT_TRUE(png);
  return base::base64_encode(*png);
}

// Cells are 3 pixels wide and 2 high: in row 0, x = 0..2 gives 20 and x = 3 gives 200, the two
// values the store test reads back.
std::uint8_t checks(std::uint32_t x, std::uint32_t y) { return ((x / 3 + y / 2) % 2) ? 200 : 20; }

TEST(PictureStore, SameBytesOneKey) {
  PictureStore store;
  const std::string pic = png64(8, 6, checks);
  const std::string key = add_picture(store, pic);
  EXPECT_EQ(key.size(), 64u);
  // Whitespace around the text does not change the key, so the store still holds one picture
  // afterwards.
  EXPECT_EQ(add_picture(store, "  " + pic + "  "), key);
  EXPECT_EQ(add_picture(store, pic + "\n"), key);
  EXPECT_EQ(store.pictures.size(), 1u);
  ASSERT_NE(stored_picture(store, key), nullptr);
  EXPECT_EQ(stored_picture(store, key)->w, 8u);
  EXPECT_EQ(stored_picture(store, key)->grey[0], 20);
  EXPECT_EQ(stored_picture(store, key)->grey[3], 200);
  EXPECT_EQ(stored_picture(store, ""), nullptr);

  std::string unpadded;
  // Base64 ends in '=' only when the byte count is not a multiple of 3, so the side grows until
  // the PNG has such a length. Otherwise there would be no padding to strip.
  for (std::uint32_t side = 5; unpadded.empty() || unpadded.back() != '='; ++side) unpadded = png64(side, 5, checks);
  ASSERT_EQ(unpadded.back(), '=');
  while (unpadded.back() == '=') unpadded.pop_back();
  EXPECT_EQ(add_picture(store, unpadded), "");
  EXPECT_EQ(add_picture(store, base::base64_encode(std::string_view("not a picture"))), "");
  // The limit is on the side and not the area: 600 x 100 has far fewer pixels than the 512 x 512
  // picture accepted next.
  EXPECT_EQ(add_picture(store, png64(600, 100, checks)), "");
  EXPECT_EQ(add_picture(store, png64(512, 512, checks)).size(), 64u);
  // The 8 x 6 and the 512 x 512 picture; refused ones leave no entry behind.
  EXPECT_EQ(store.pictures.size(), 2u);
}

TEST(PictureStore, At256PicturesOnlyKnownOnesAnswer) {
  PictureStore store;
  std::string first;
  for (std::uint32_t i = 0; i < 256; ++i) {
    const std::string key = add_picture(store, png64(2, 2, [i](std::uint32_t x, std::uint32_t y) {
                                          // The top-left pixel holds i, so all 256 pictures differ
                                          // and each takes a place of its own.
                                          return static_cast<std::uint8_t>(x + y == 0 ? i : 255 - i / 2);
                                        }) + std::string(i % 2 ? "" : " "));
    ASSERT_EQ(key.size(), 64u) << i;
    if (i == 0) first = key;
  }
  EXPECT_EQ(store.pictures.size(), 256u);
  EXPECT_EQ(add_picture(store, png64(3, 3, checks)), "");
  // The same pixels as i = 0 above, 0 at the corner and 255 elsewhere. A full store still answers
  // with the key of a picture it holds, though it refuses the new one before it.
  EXPECT_EQ(add_picture(store, png64(2, 2, [](std::uint32_t x, std::uint32_t y) {
                          return static_cast<std::uint8_t>(x + y == 0 ? 0 : 255);
                        })),
            first);
}

TEST(PictureSearch, StepsAndScales) {
  // A last argument of 0 lets the function choose the step, while 5 is taken as given. With area
  // and picture the same size there is a single position, and the step is 1.
  EXPECT_EQ(search_step(460, 160, 400, 103, 0), 2u);
  EXPECT_EQ(search_step(460, 160, 400, 103, 5), 5u);
  EXPECT_EQ(search_step(40, 40, 40, 40, 0), 1u);
  // An empty list means scale 1.0, but a list whose entries are all out of range stays empty. The
  // bounds 0.1 and 4 are themselves valid.
  EXPECT_EQ(valid_scales({}), std::vector<double>{1.0});
  EXPECT_EQ(valid_scales({5}), std::vector<double>{});
  EXPECT_EQ(valid_scales({0.05, 0.1, 2, 4, 4.01}), (std::vector<double>{0.1, 2, 4}));
}

// The search's scores against OpenCV's normalised correlation coefficient on the same grey buffers.
TEST(PictureSearch, ScoresMatchNormalisedCorrelation) {
  // A fixed seed gives the same pictures on every run.
  std::mt19937 rng(7);
  for (int trial = 0; trial < 6; ++trial) {
    auto f = frame(90, 70);
    for (auto& b : f.pixels) b = static_cast<std::uint8_t>(rng() % 256);
    GreyPicture pic;
    pic.w = 12 + trial;
    pic.h = 9 + trial;
    for (std::uint32_t i = 0; i < pic.w * pic.h; ++i) pic.grey.push_back(static_cast<std::uint8_t>(rng() % 256));
    const PxRect rect{5, 7, 60, 50};
    auto answer = find_picture(f, rect, FindOpts{}, pic);
    ASSERT_TRUE(answer);
    auto v = json::parse(*answer);
    ASSERT_TRUE(v);

    const std::vector<float> area = grey_area(f, 5, 7, 60, 50);
    const std::vector<float> t = resample_template(pic, pic.w, pic.h);
    // The matrices wrap the vectors' memory without copying, so area and t must outlive them.
    // cv::Mat takes rows before columns, hence 50, 60 for an area 60 wide. The const_cast is there
    // because the constructor takes a non-const pointer; matchTemplate only reads its inputs.
    cv::Mat a(50, 60, CV_32F, const_cast<float*>(area.data()));
    cv::Mat tm(static_cast<int>(pic.h), static_cast<int>(pic.w), CV_32F, const_cast<float*>(t.data()));
    cv::Mat result;
    cv::matchTemplate(a, tm, result, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::Point at;
    cv::minMaxLoc(result, nullptr, &best, nullptr, &at);
    // OpenCV's position is relative to the area, while the answer is in frame coordinates, so the
    // area's origin (5, 7) is added.
    EXPECT_EQ((*v)["x"].as_i64().value_or(-1), 5 + at.x) << *answer;
    EXPECT_EQ((*v)["y"].as_i64().value_or(-1), 7 + at.y) << *answer;
    EXPECT_NEAR((*v)["score"].as_f64().value_or(-9), best, 1.5e-3) << *answer;
    EXPECT_EQ((*v)["w"].as_i64().value_or(-1), pic.w);
  }
}

TEST(PictureSearch, FromPageCode) {
  const std::string pic = png64(16, 10, checks);
  // One grey value throughout has no variance, so a normalised correlation is undefined for it;
  // the search answers null below.
  const std::string flat = png64(6, 6, [](auto, auto) { return std::uint8_t{90}; });
  // The page function passes its arguments on to __find as JSON text. An unknown name becomes an
  // empty key, which no stored picture has.
  PageScripts s = load("pages.image('logo', '" + pic + "'); pages.image('flat', '" + flat + "');" + R"(
    pages.add({ id: 'find', present(f, a) {
      return __find(JSON.stringify(a.r), __images.get(a.name) ?? '', JSON.stringify(a.o ?? {})); } });
  )");
  auto f = frame(120, 80);
  // Paints the logo's pattern into the frame with its top-left corner at (50, 40), the position
  // expected below.
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 16; ++x)
      for (int c = 0; c < 3; ++c) f.pixels[(std::size_t{40 + y} * 120 + 50 + x) * 4 + c] = checks(x, y);
  auto find = [&](const char* arg) {
    auto v = call_page_function(s, "find", "present", f, nullptr, *json::parse(arg));
    // Anything other than text is returned as a marked string, so a wrong result type shows up in
    // the failed comparison.
    return v.is_string() ? *v.as_string() : "<not a text: " + json::to_string(v) + ">";
  };
  EXPECT_EQ(find(R"({"r":[30,30,60,40],"name":"logo"})"), R"({"h":10,"score":1.0,"w":16,"x":50,"y":40})");
  // An empty scales list behaves like no list, whereas the 5 in the next call is dropped as out of
  // range and leaves nothing to search.
  EXPECT_EQ(find(R"({"r":[30,30,60,40],"name":"logo","o":{"scales":[]}})"), R"({"h":10,"score":1.0,"w":16,"x":50,"y":40})");
  EXPECT_EQ(find(R"({"r":[30,30,60,40],"name":"logo","o":{"scales":[5]}})"), "null");
  EXPECT_EQ(find(R"({"r":[30,30,60,40],"name":"nobody"})"), "null");
  EXPECT_EQ(find(R"({"r":[30,30,60,40],"name":"flat"})"), "null");
  // a flat area scores 0 at its first position
  EXPECT_EQ(find(R"({"r":[0,0,30,20],"name":"logo"})"), R"({"h":10,"score":0.0,"w":16,"x":0,"y":0})");
  // The same area as the call before, but its score of 0 is below min, so there is no match to
  // report.
  EXPECT_EQ(find(R"({"r":[0,0,30,20],"name":"logo","o":{"min":0.1}})"), "null");
  // an area exactly the picture's size
  EXPECT_EQ(find(R"({"r":[50,40,16,10],"name":"logo","o":{"min":0.99}})"), R"({"h":10,"score":1.0,"w":16,"x":50,"y":40})");
}

TEST(PictureSearch, ABadPictureStopsTheScript) {
  // 'AAAA' is valid base64 for three zero bytes, so decoding succeeds and it is the PNG check that
  // fails. The error must carry the picture's name, so that a script's author can find the entry.
  auto r = new_runtime("pages.image('odd', 'AAAA');");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("not a PNG picture: odd"), std::string::npos) << r.error().text();
}

}  // namespace
}  // namespace pagescript
