// The picture store and the picture search of page scripts.
#include "pagescript/picture_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <random>

#include "base/base64.h"
#include "base/thread_annotations.h"
#include "game_icons/picture_codec.h"
#include "json/reader.h"
#include "json/writer.h"
#include "pagescript/calls.h"
#include "pagescript/sources.h"
#include "support.h"

namespace pagescript {
namespace {

using testing_support::frame;
using testing_support::load;

// A w x h PNG of grey values from the function, as base64.
template <class Fn>
std::string png64(std::uint32_t w, std::uint32_t h, Fn grey) {
  // Starting from 255 leaves the fourth byte of each pixel opaque, as the loop writes only the
  // three colour channels.
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 255);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) rgba[(std::size_t{y} * w + x) * 4 + c] = grey(x, y);
  auto png = game_icons::encode_png(rgba, w, h);
  EXPECT_TRUE(png);
  return base::base64_encode(*png);
}

// Blocks 3 wide and 2 high alternate between 20 and 200: pixel 0 of the first row is 20 and pixel
// 3 is 200, the two values the store test reads back.
std::uint8_t checks(std::uint32_t x, std::uint32_t y) { return ((x / 3 + y / 2) % 2) ? 200 : 20; }

TEST(PictureStore, SameBytesOneKey) {
  PictureStore store;
  const std::string pic = png64(8, 6, checks);
  const std::string key = add_picture(store, pic);
  EXPECT_EQ(key.size(), 64u);
  // White space around the base64 text does not change the key, so the same picture is stored
  // once.
  EXPECT_EQ(add_picture(store, "  " + pic + "  "), key);
  EXPECT_EQ(add_picture(store, pic + "\n"), key);
  {
    // The picture map is guarded by the store's mutex. The block releases it before the next calls
    // on the store.
    base::MutexLock lock(store.mutex);
    EXPECT_EQ(store.pictures.size(), 1u);
  }
  ASSERT_NE(stored_picture(store, key), nullptr);
  EXPECT_EQ(stored_picture(store, key)->w, 8u);
  EXPECT_EQ(stored_picture(store, key)->grey[0], 20);
  EXPECT_EQ(stored_picture(store, key)->grey[3], 200);
  EXPECT_EQ(stored_picture(store, ""), nullptr);

  std::string unpadded;
  // Base64 ends in '=' only when the PNG's byte count is not a multiple of three, so sides are
  // tried until one gives such a text. The empty start value forces the first attempt.
  for (std::uint32_t side = 5; unpadded.empty() || unpadded.back() != '='; ++side) unpadded = png64(side, 5, checks);
  ASSERT_EQ(unpadded.back(), '=');
  while (unpadded.back() == '=') unpadded.pop_back();
  // Missing padding is refused; an empty key is the sign of failure.
  EXPECT_EQ(add_picture(store, unpadded), "");
  EXPECT_EQ(add_picture(store, base::base64_encode(std::string_view("not a picture"))), "");
  // One side above 512 is enough for refusal, although 600 x 100 has far fewer pixels than the 512
  // x 512 picture accepted next.
  EXPECT_EQ(add_picture(store, png64(600, 100, checks)), "");
  EXPECT_EQ(add_picture(store, png64(512, 512, checks)).size(), 64u);
  {
    base::MutexLock lock(store.mutex);
    // Only the 8 x 6 and the 512 x 512 picture are held; the refused ones left nothing behind.
    EXPECT_EQ(store.pictures.size(), 2u);
  }
}

TEST(PictureStore, At256PicturesOnlyKnownOnesAnswer) {
  PictureStore store;
  std::string first;
  for (std::uint32_t i = 0; i < 256; ++i) {
    // The corner pixel has the grey value i, which makes all 256 pictures different. Every second
    // text gets a trailing space, which must not matter.
    const std::string key = add_picture(store, png64(2, 2, [i](std::uint32_t x, std::uint32_t y) {
                                          return static_cast<std::uint8_t>(x + y == 0 ? i : 255 - i / 2);
                                        }) + std::string(i % 2 ? "" : " "));
    ASSERT_EQ(key.size(), 64u) << i;
    if (i == 0) first = key;
  }
  {
    base::MutexLock lock(store.mutex);
    EXPECT_EQ(store.pictures.size(), 256u);
  }
  // The store is full, so a new picture is refused and no old one is dropped for it.
  EXPECT_EQ(add_picture(store, png64(3, 3, checks)), "");
  // This repeats the picture of i = 0, corner 0 and the rest 255. It needs no new place, so its
  // key is still answered.
  EXPECT_EQ(add_picture(store, png64(2, 2, [](std::uint32_t x, std::uint32_t y) {
                          return static_cast<std::uint8_t>(x + y == 0 ? 0 : 255);
                        })),
            first);
}

TEST(PictureSearch, StepsAndScales) {
  // A last argument of 0 asks for an automatic step, and any other value here is taken as given.
  // The step grows with the work: 61 x 58 positions of a large picture get 2, a single position
  // gets 1.
  EXPECT_EQ(search_step(460, 160, 400, 103, 0), 2u);
  EXPECT_EQ(search_step(460, 160, 400, 103, 5), 5u);
  EXPECT_EQ(search_step(40, 40, 40, 40, 0), 1u);
  // No scales means full size, but a list whose scales are all out of range becomes empty and
  // nothing is searched. The bounds 0.1 and 4 are themselves allowed.
  EXPECT_EQ(valid_scales({}), std::vector<double>{1.0});
  EXPECT_EQ(valid_scales({5}), std::vector<double>{});
  EXPECT_EQ(valid_scales({0.05, 0.1, 2, 4, 4.01}), (std::vector<double>{0.1, 2, 4}));
}

// The search's scores against OpenCV's normalised correlation coefficient on the same grey buffers.
TEST(PictureSearch, ScoresMatchNormalisedCorrelation) {
  // The fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int trial = 0; trial < 6; ++trial) {
    auto f = frame(90, 70);
    for (auto& b : f.pixels) b = static_cast<std::uint8_t>(rng() % 256);
    GreyPicture pic;
    pic.w = 12 + trial;
    pic.h = 9 + trial;
    for (std::uint32_t i = 0; i < pic.w * pic.h; ++i) pic.grey.push_back(static_cast<std::uint8_t>(rng() % 256));
    // The area does not start at the frame's corner, so an answer left in area coordinates would
    // fail.
    const PxRect rect{5, 7, 60, 50};
    // OpenCV scores every window, so the two best places can only be compared while the automatic
    // step is 1. The first trial has 49 x 42 positions.
    auto answer = find_picture(f, rect, FindOpts{}, pic);
    ASSERT_TRUE(answer);
    auto v = json::parse(*answer);
    ASSERT_TRUE(v);

    // Both sides use the same grey values and the same template, so only the scoring is compared.
    const std::vector<float> area = grey_area(f, 5, 7, 60, 50);
    const std::vector<float> t = resample_template(pic, pic.w, pic.h);
    // Mat takes rows before columns and wraps the buffer without copying it. Its constructor wants
    // a non-const pointer, hence the cast, and the vectors must outlive the matrices.
    cv::Mat a(50, 60, CV_32F, const_cast<float*>(area.data()));
    cv::Mat tm(static_cast<int>(pic.h), static_cast<int>(pic.w), CV_32F, const_cast<float*>(t.data()));
    cv::Mat result;
    cv::matchTemplate(a, tm, result, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::Point at;
    cv::minMaxLoc(result, nullptr, &best, nullptr, &at);
    EXPECT_EQ((*v)["x"].as_i64().value_or(-1), 5 + at.x) << *answer;
    EXPECT_EQ((*v)["y"].as_i64().value_or(-1), 7 + at.y) << *answer;
    // The margin covers a score rounded to thousandths, up to 0.0005 off, and single-precision
    // error.
    EXPECT_NEAR((*v)["score"].as_f64().value_or(-9), best, 1.5e-3) << *answer;
    EXPECT_EQ((*v)["w"].as_i64().value_or(-1), pic.w);
  }
}

// The search as plainly written (every window summed in single precision, one sum after the other), beside which the
// program's search, with its window sums from tables and its dot product in lanes, must give the same answers.
std::optional<std::string> plain_find(const capture::CapturedFrame& f, const PxRect& rect, const FindOpts& opts,
                                      const GreyPicture& picture) {
  // The rectangle is not clipped here, so it must already be whole, non-negative and inside the
  // frame.
  const std::uint32_t x0 = static_cast<std::uint32_t>(rect.x), y0 = static_cast<std::uint32_t>(rect.y);
  const std::uint32_t aw = static_cast<std::uint32_t>(rect.w), ah = static_cast<std::uint32_t>(rect.h);
  const std::vector<float> grey = grey_area(f, x0, y0, aw, ah);
  std::optional<std::array<double, 5>> best;  // score, x, y, w, h
  for (double s : valid_scales(opts.scales)) {
    // Rounded sizes never fall below one pixel; a width of 12 at scale 0.94 is 11.28, so 11.
    const auto tw = static_cast<std::uint32_t>(std::max(1.0, std::round(picture.w * s)));
    const auto th = static_cast<std::uint32_t>(std::max(1.0, std::round(picture.h * s)));
    // A template larger than the area has no position in it; the other scales are still tried.
    if (tw > aw || th > ah) continue;
    std::vector<float> t = resample_template(picture, tw, th);
    const float n = static_cast<float>(tw * th);
    float mean = 0, norm = 0;
    for (float v : t) mean += v;
    mean /= n;
    // Once the mean is taken off, the template sums to zero. The plain sum of a * t then already
    // equals the covariance sum, and the window's mean need not be subtracted from each pixel.
    for (float& v : t) {
      v -= mean;
      norm += v * v;
    }
    norm = std::sqrt(norm);
    // A picture of one grey has a norm near zero and no pattern to correlate, so it is skipped
    // before the division.
    if (norm < 1) continue;
    const std::uint32_t k = search_step(aw, ah, tw, th, opts.step);
    for (std::uint32_t y = 0; y + th <= ah; y += k)
      for (std::uint32_t x = 0; x + tw <= aw; x += k) {
        float sat = 0, saa = 0, sa = 0;
        for (std::uint32_t v = 0; v < th; ++v)
          for (std::uint32_t u = 0; u < tw; ++u) {
            const float a = grey[(y + v) * aw + x + u];
            sat += a * t[v * tw + u];
            saa += a * a;
            sa += a;
          }
        // saa - sa * sa / n is the window's sum of squared deviations. Rounding can push it
        // slightly below zero, which the square root must not see.
        const float d = std::sqrt(std::max(saa - sa * sa / n, 0.0f));
        // A nearly flat window scores 0, which avoids dividing by almost nothing.
        const float score = d < 1 ? 0.0f : sat / (d * norm);
        // Only a strictly better score replaces the best, so among equals the earliest scale wins,
        // then the topmost row, then the leftmost column.
        if (!best || score > (*best)[0]) best = std::array<double, 5>{score, double(x), double(y), double(tw), double(th)};
      }
  }
  // Empty both when no scale could be tried and when the best score is below the minimum.
  if (!best || (opts.min && (*best)[0] < *opts.min)) return std::nullopt;
  std::string out;
  json::Writer w(out);
  // The members are written in alphabetical order, as in the search's own answers.
  w.begin_object();
  w.key("h");
  w.u64(static_cast<std::uint64_t>((*best)[4]));
  w.key("score");
  w.f64(std::round((*best)[0] * 1000.0) / 1000.0);
  w.key("w");
  w.u64(static_cast<std::uint64_t>((*best)[3]));
  w.key("x");
  // The best position is relative to the area; adding its corner turns it into frame coordinates.
  w.u64(x0 + static_cast<std::uint64_t>((*best)[1]));
  w.key("y");
  w.u64(y0 + static_cast<std::uint64_t>((*best)[2]));
  w.end_object();
  return out;
}

TEST(PictureSearch, AnswersThoseOfThePlainProcedure) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 8; ++trial) {
    // A smooth, noisy frame with the picture planted in it at a scale, with noise over it (so that no two scales
    // match it equally well).
    auto f = frame(160, 100);
    // Sizes grow from 12 x 8 to 47 x 22, and the planted picture stays inside the searched area in
    // every trial.
    const std::uint32_t pw = 12 + 5 * trial, ph = 8 + 2 * trial;
    GreyPicture pic;
    pic.w = pw;
    pic.h = ph;
    for (std::uint32_t i = 0; i < pw * ph; ++i) pic.grey.push_back(static_cast<std::uint8_t>(rng() % 256));
    for (std::uint32_t y = 0; y < f.h; ++y)
      for (std::uint32_t x = 0; x < f.w; ++x)
        for (int c = 0; c < 3; ++c)
          f.pixels[(std::size_t{y} * f.w + x) * 4 + c] = static_cast<std::uint8_t>((x + 2 * y + rng() % 40) % 256);
    const double scale = trial % 3 == 0 ? 1.0 : trial % 3 == 1 ? 0.94 : 1.06;
    const auto sw = static_cast<std::uint32_t>(std::round(pw * scale)), sh = static_cast<std::uint32_t>(std::round(ph * scale));
    const std::vector<float> scaled = resample_template(pic, sw, sh);
    const std::uint32_t px = 20 + 9 * trial, py = 10 + 5 * trial;
    // The noise runs from -30 to 30, so values are clamped; without that, 250 + 30 would wrap
    // round to a dark 24.
    for (std::uint32_t y = 0; y < sh; ++y)
      for (std::uint32_t x = 0; x < sw; ++x)
        for (int c = 0; c < 3; ++c)
          f.pixels[(std::size_t{py + y} * f.w + px + x) * 4 + c] =
              static_cast<std::uint8_t>(std::clamp<int>(static_cast<int>(scaled[y * sw + x]) + int(rng() % 61) - 30, 0, 255));
    FindOpts opts;
    opts.scales = {0.94, 1.0, 1.06};
    // Trials 3 and 7 use a fixed step of 2. In trial 3 the picture sits at column 47 - 10 = 37 of
    // the area, which that step jumps over, so answers are compared with the plain search and not
    // with the planted place.
    opts.step = trial % 4 == 3 ? 2 : 0;
    const PxRect rect{10, 5, 145, 90};
    const auto got = find_picture(f, rect, opts, pic);
    const auto want = plain_find(f, rect, opts, pic);
    ASSERT_TRUE(got && want) << trial;
    auto g = json::parse(*got), w = json::parse(*want);
    for (const char* key : {"x", "y", "w", "h"}) EXPECT_EQ((*g)[key].as_i64(), (*w)[key].as_i64()) << trial << " " << *got << " " << *want;
    EXPECT_NEAR(*(*g)["score"].as_f64(), *(*w)["score"].as_f64(), 1.5e-3) << trial;
  }
  // A flat area: every window scores 0; the first position answers, or none above a minimum.
  auto flat = frame(100, 60);
  GreyPicture pic{8, 6, std::vector<std::uint8_t>(48)};
  // The greys run from 0 to 47 * 5 = 235, so the template itself is not flat and the zero score
  // comes from the frame.
  for (std::size_t i = 0; i < pic.grey.size(); ++i) pic.grey[i] = static_cast<std::uint8_t>(i * 5);
  EXPECT_EQ(*find_picture(flat, {4, 3, 50, 40}, FindOpts{}, pic), R"({"h":6,"score":0.0,"w":8,"x":4,"y":3})");
  FindOpts above;
  above.min = 0.1;
  EXPECT_FALSE(find_picture(flat, {4, 3, 50, 40}, above, pic));
}

// The built-in script stores its five pictures at load, and a page finds one where the frame shows it.
TEST(PictureSearch, TheBuiltInScriptsPictures) {
  const std::string script(builtin_script());
  // The test pages are appended to the built-in script so that they share its __images map. The
  // set of values counts distinct keys, proving that no two names share a picture.
  PageScripts s = load(script + R"(
    pages.add({ id: 'names', present() { return [...__images.keys()].join(' ') + ' / ' + new Set(__images.values()).size; } });
    pages.add({ id: 'probe', present(f, a) { return f.find(a.r, a.name, {}); } });
  )");
  auto f = frame(1920, 1080);
  EXPECT_EQ(json::to_string(call_page_function(s, "names", "present", f, nullptr, nullptr)),
            R"("wasted failed busted circle logo / 5")");
  // The "wasted" picture as the script holds it, painted into the frame.
  const std::string start = "pages.image('wasted', '";
  // The picture's base64 text runs from just after this opening to the next single quote.
  const std::size_t from = script.find(start) + start.size();
  auto png = base::base64_decode(script.substr(from, script.find('\'', from) - from));
  ASSERT_TRUE(png);
  auto wasted = game_icons::decode_png(*png);
  ASSERT_TRUE(wasted);
  EXPECT_LE(wasted->width, 512u);
  // Whole RGBA rows are copied, so the picture's left top corner lands at (800, 400) of the frame.
  for (std::uint32_t y = 0; y < wasted->height; ++y)
    std::copy_n(&wasted->rgba[std::size_t{y} * wasted->width * 4], wasted->width * 4,
                &f.pixels[(std::size_t{400 + y} * f.w + 800) * 4]);
  // At the automatic step of 8 the position (200, 96) of the area is one of those scored.
  auto arg = json::parse(R"({"r":{"x":600,"y":304,"w":700,"h":300},"name":"wasted"})");
  // f.find returns a parsed object, so a full score is written as 1, whereas the raw __find text
  // below has 1.0.
  EXPECT_EQ(json::to_string(call_page_function(s, "probe", "present", f, nullptr, *arg)),
            "{\"h\":" + std::to_string(wasted->height) + ",\"score\":1,\"w\":" + std::to_string(wasted->width) +
                ",\"x\":800,\"y\":400}");
}

TEST(PictureSearch, FromPageCode) {
  const std::string pic = png64(16, 10, checks);
  const std::string flat = png64(6, 6, [](auto, auto) { return std::uint8_t{90}; });
  // The "logo" picture has a pattern and "flat" is a single grey. An unknown name reaches __find
  // as an empty key, which finds no stored picture.
  PageScripts s = load("pages.image('logo', '" + pic + "'); pages.image('flat', '" + flat + "');" + R"(
    pages.add({ id: 'find', present(f, a) {
      return __find(JSON.stringify(a.r), __images.get(a.name) ?? '', JSON.stringify(a.o ?? {})); } });
  )");
  auto f = frame(120, 80);
  // The logo is painted with its left top corner at (50, 40), unscaled and without noise, so the
  // right window scores exactly 1.
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 16; ++x)
      for (int c = 0; c < 3; ++c) f.pixels[(std::size_t{40 + y} * 120 + 50 + x) * 4 + c] = checks(x, y);
  auto find = [&](const char* arg) {
    auto v = call_page_function(s, "find", "present", f, nullptr, *json::parse(arg));
    return v.is_string() ? *v.as_string() : "<not a text: " + json::to_string(v) + ">";
  };
  EXPECT_EQ(find(R"({"r":[30,30,60,40],"name":"logo"})"), R"({"h":10,"score":1.0,"w":16,"x":50,"y":40})");
  // An empty scale list behaves like none given, while the scale 5 below is dropped as out of
  // range and leaves nothing to search.
  EXPECT_EQ(find(R"({"r":[30,30,60,40],"name":"logo","o":{"scales":[]}})"), R"({"h":10,"score":1.0,"w":16,"x":50,"y":40})");
  EXPECT_EQ(find(R"({"r":[30,30,60,40],"name":"logo","o":{"scales":[5]}})"), "null");
  EXPECT_EQ(find(R"({"r":[30,30,60,40],"name":"nobody"})"), "null");
  // The template has no pattern, so no scale yields a score and even the zero answer of a flat
  // area is missing.
  EXPECT_EQ(find(R"({"r":[30,30,60,40],"name":"flat"})"), "null");
  // a flat area scores 0 at its first position
  EXPECT_EQ(find(R"({"r":[0,0,30,20],"name":"logo"})"), R"({"h":10,"score":0.0,"w":16,"x":0,"y":0})");
  // The best score is still 0, which any positive minimum turns into no answer.
  EXPECT_EQ(find(R"({"r":[0,0,30,20],"name":"logo","o":{"min":0.1}})"), "null");
  // an area exactly the picture's size
  EXPECT_EQ(find(R"({"r":[50,40,16,10],"name":"logo","o":{"min":0.99}})"), R"({"h":10,"score":1.0,"w":16,"x":50,"y":40})");
}

TEST(PictureSearch, ABadPictureStopsTheScript) {
  // "AAAA" is valid base64 for three zero bytes, so the failure comes from reading the PNG and not
  // from the decoding. The runtime is made directly because its error is what is tested.
  auto r = new_runtime("pages.image('odd', 'AAAA');");
  ASSERT_FALSE(r);
  // The message names the picture, which tells a script's author which call to look at.
  EXPECT_NE(r.error().text().find("not a PNG picture: odd"), std::string::npos) << r.error().text();
}

}  // namespace
}  // namespace pagescript
