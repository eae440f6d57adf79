// The engine pass's phone reading with the system OCR on rendered 1080p phones held upright and at 0.9, 5 and 12
// degrees: the screen's corners found within a few pixels of the drawn ones, the photo found where it was drawn,
// and the whole reading: texts, title, own bubbles, outlines, pictures and the measured tilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "english_engine/english_engine.h"
#include "phone/screen_read.h"
#include "phone_scene/scene.h"
#include "text/text.h"

namespace {

struct Seen {
  double x = 0, y = 0;
};

// A point of the drawn screen in the picture the reading's items are in: the frame, or the frame turned upright by
// the measured tilt about the phone rectangle's middle.
Seen in_read_picture(const phone_scene::Truth& truth, const phone::PhoneReadout& r, phone_scene::Point p) {
  const phone_scene::Point f = truth.to_frame(p);
  if (!r.turned) return {f.x, f.y};
  const auto& b = truth.bounds;
  const double cx = b.x + 0.5 * b.w, cy = b.y + 0.5 * b.h;
  const double a = -r.tilt * 3.14159265358979323846 / 180.0;
  const double dx = f.x - cx, dy = f.y - cy;
  return {cx + dx * std::cos(a) - dy * std::sin(a), cy + dx * std::sin(a) + dy * std::cos(a)};
}

// Whether an emoji was drawn inside the bubble.
bool has_emoji(const phone_scene::Truth& truth, const phone_scene::Item& bubble) {
  for (const auto& e : truth.items) {
    if (e.kind == phone_scene::ItemKind::Emoji && e.box.x >= bubble.box.x && e.box.x < bubble.box.x + bubble.box.w &&
        e.box.y >= bubble.box.y && e.box.y < bubble.box.y + bubble.box.h)
      return true;
  }
  return false;
}

std::size_t distance(const std::string& a, const std::string& b) {
  return text::levenshtein(text::chars(a), text::chars(b));
}

TEST(ReadScreenScene, CornersAtEveryTiltAndThePhoto) {
  for (const double tilt : {0.0, 0.9, 5.0, 12.0}) {
    SCOPED_TRACE("tilt " + std::to_string(tilt));
    phone_scene::Spec spec;
    spec.tilt_deg = tilt;
    const auto s = phone_scene::render(spec);
    const auto& b = s.truth.bounds;
    const auto r = phone::read_phone_screen(
        ocr_fixture::english_engines(), s.canvas.rgba, s.canvas.width, s.canvas.height,
        {std::uint32_t(b.x), std::uint32_t(b.y), std::uint32_t(b.w), std::uint32_t(b.h)});
    ASSERT_TRUE(r.quad);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_LE(std::hypot(r.quad->corners[i].x - s.truth.corners[i].x, r.quad->corners[i].y - s.truth.corners[i].y),
                5.0)
          << "corner " << i;
    }
    if (tilt > 1.0) continue;
    // The photo's box in the frame; a box counts as found when its corner lies within 4 pixels and its size within 6.
    for (const auto& item : s.truth.items) {
      if (item.kind != phone_scene::ItemKind::Photo) continue;
      const Seen at = in_read_picture(s.truth, r, {double(item.box.x), double(item.box.y)});
      bool found = false;
      for (const auto& p : r.photos) {
        found = found || (std::abs(p.x - at.x) <= 4 && std::abs(p.y - at.y) <= 4 &&
                          std::abs(int(p.w) - item.box.w) <= 6 && std::abs(int(p.h) - item.box.h) <= 6);
      }
      EXPECT_TRUE(found);
    }
  }
}

}  // namespace

// What the system OCR reads at each drawn tilt. The tilt is measured within a degree, so the 0.9 degree phone is read
// as it stands: the phone's slant leaves the thin strokes of one bubble's line split over two pixels each, below the
// recogniser's ink threshold, and that line is read all the same. The turned reads still slip a letter here and
// there, their strokes softened by the two turns (the scene's and the reader's): "Wher are you at?" at 5 degrees,
// "Where are you al" at 12.
struct TiltCase {
  double tilt;
  int bubbles_read;  // of the five drawn
};
constexpr TiltCase kTilts[] = {{0.0, 5}, {0.9, 5}, {5.0, 5}, {12.0, 5}};

TEST(ReadScreenScene, TextsTitleBubblesPicturesAndTiltEndToEnd) {
  for (const TiltCase& c : kTilts) {
    const double tilt = c.tilt;
    SCOPED_TRACE("tilt " + std::to_string(tilt));
    phone_scene::Spec spec;
    spec.tilt_deg = tilt;
    const auto s = phone_scene::render(spec);
    const auto& b = s.truth.bounds;
    const auto r = phone::read_phone_screen(
        ocr_fixture::english_engines(), s.canvas.rgba, s.canvas.width, s.canvas.height,
        {std::uint32_t(b.x), std::uint32_t(b.y), std::uint32_t(b.w), std::uint32_t(b.h)});
    // The first read measures the tilt within a degree; a phone held turned is read again upright.
    EXPECT_NEAR(r.tilt, tilt, 1.0);
    EXPECT_EQ(r.turned.has_value(), phone::in_turn_band(r.tilt));
    EXPECT_EQ(r.turned.has_value(), tilt >= 1.0);

    // The title: the first item, marked, read as drawn.
    ASSERT_FALSE(r.items.empty());
    EXPECT_TRUE(r.items.front().header);
    EXPECT_LE(distance(r.items.front().text, "Lamar Davis"), 1u) << r.items.front().text;

    // Every bubble: an item over the drawn bubble whose text is the drawn one up to OCR slips (a third of its
    // characters), blue ones marked as the phone owner's, its outline within a few pixels of the drawn bubble.
    int bubbles = 0, read = 0, outlined = 0;
    for (const auto& item : s.truth.items) {
      using phone_scene::ItemKind;
      if (item.kind != ItemKind::GreyBubble && item.kind != ItemKind::WhiteBubble && item.kind != ItemKind::BlueBubble)
        continue;
      ++bubbles;
      const Seen mid = in_read_picture(s.truth, r, {item.box.x + item.box.w / 2.0, item.box.y + item.box.h / 2.0});
      const phone::PhoneItem* hit = nullptr;
      for (const auto& it : r.items) {
        if (mid.x >= it.rect.x - 4.0 && mid.x <= it.rect.x + it.rect.w + 4.0 && mid.y >= it.rect.y - 8.0 &&
            mid.y <= it.rect.y + it.rect.h + 8.0)
          hit = &it;
      }
      if (hit == nullptr || distance(hit->text, item.text) * 3 > item.text.size()) {
        continue;
      }
      ++read;
      EXPECT_EQ(hit->colours.own, item.kind == ItemKind::BlueBubble) << item.text;
      EXPECT_FALSE(hit->colours.centred) << item.text;
      // The default scene's bubbles carry no sender names, so the small discs beside them are no contact pictures.
      EXPECT_FALSE(hit->avatar) << item.text;
      EXPECT_FALSE(hit->header) << item.text;
      if (!hit->outline) {
        continue;
      }
      ++outlined;
      // The bubble's colour is followed out of the words' box: to the drawn bubble's edges, but on the right only
      // as far as an emoji after the words.
      const Seen tl = in_read_picture(s.truth, r, {double(item.box.x), double(item.box.y)});
      const double slack = r.turned ? 6.0 : 3.0;
      EXPECT_NEAR(hit->outline->x, tl.x, slack) << item.text;
      EXPECT_NEAR(hit->outline->y, tl.y, slack) << item.text;
      EXPECT_NEAR(double(hit->outline->h), item.box.h, slack) << item.text;
      if (!has_emoji(s.truth, item)) { EXPECT_NEAR(double(hit->outline->w), item.box.w, slack) << item.text; }
    }
    EXPECT_EQ(bubbles, 5);
    // The system line between the title and the bubbles ("Today 9:41 PM"), when it is read, is a centred note.
    for (const auto& item : s.truth.items) {
      if (item.kind != phone_scene::ItemKind::SystemLine) continue;
      const Seen mid = in_read_picture(s.truth, r, {item.box.x + item.box.w / 2.0, item.box.y + item.box.h / 2.0});
      for (const auto& it : r.items) {
        if (mid.x >= it.rect.x && mid.x <= it.rect.x + it.rect.w && mid.y >= it.rect.y - 4.0 &&
            mid.y <= it.rect.y + it.rect.h + 4.0) {
          EXPECT_TRUE(it.colours.centred) << it.text;
          EXPECT_FALSE(it.colours.own) << it.text;
        }
      }
    }
    EXPECT_GE(read, c.bubbles_read);
    EXPECT_GE(outlined, read - 1);

    // The photo and the sticker: each found as a picture box (of either kind) centred where it was drawn, its sides
    // within 12 px of the drawn ones. The grid trims rows and columns less than half marked off a box's edges, so the
    // round sticker's box may be smaller (a disc keeps about 0.85 of its size either way): down to 3/4 of its sides.
    for (const auto& item : s.truth.items) {
      if (item.kind != phone_scene::ItemKind::Photo && item.kind != phone_scene::ItemKind::Sticker) continue;
      const Seen mid = in_read_picture(s.truth, r, {item.box.x + item.box.w / 2.0, item.box.y + item.box.h / 2.0});
      const bool round = item.kind == phone_scene::ItemKind::Sticker;
      auto side_fits = [&](std::uint32_t found, int drawn) {
        return int(found) <= drawn + 12 && (round ? 4 * int(found) >= 3 * drawn : int(found) >= drawn - 12);
      };
      bool found = false;
      for (const auto* boxes : {&r.photos, &r.stickers}) {
        for (const auto& p : *boxes) {
          found = found || (std::abs(p.x + p.w / 2.0 - mid.x) <= 8 && std::abs(p.y + p.h / 2.0 - mid.y) <= 8 &&
                            side_fits(p.w, item.box.w) && side_fits(p.h, item.box.h));
        }
      }
      EXPECT_TRUE(found) << "picture at " << item.box.x << "," << item.box.y;
    }
  }
}

// Sender names drawn as the first line of their bubbles are read as the messages' names, and the contact pictures
// beside the bubbles become squares centred on the drawn pictures, 23/20 of their size: upright, on a phone held
// at 0.9 degrees (read as it stands; the searches beside the bubbles stay inside the slanted screen's corners, off
// the phone's body), and on phones held at 5 and 12 degrees, whose turned screens are read inside their own corners.
TEST(ReadScreenScene, NamesAndContactPicturesOfIncomingMessages) {
  for (const double tilt : {0.0, 0.9, 5.0, 12.0}) {
    SCOPED_TRACE("tilt " + std::to_string(tilt));
    phone_scene::Spec spec;
    spec.tilt_deg = tilt;
    spec.names_in_bubbles = true;
    const auto s = phone_scene::render(spec);
    const auto& b = s.truth.bounds;
    const auto r = phone::read_phone_screen(
        ocr_fixture::english_engines(), s.canvas.rgba, s.canvas.width, s.canvas.height,
        {std::uint32_t(b.x), std::uint32_t(b.y), std::uint32_t(b.w), std::uint32_t(b.h)});
    EXPECT_EQ(r.turned.has_value(), tilt > 1.0);
    std::vector<phone_scene::Box> pictures;  // the contact pictures beside the bubbles, top to bottom
    for (const auto& item : s.truth.items) {
      if (item.kind == phone_scene::ItemKind::Avatar && item.box.w > 40) pictures.push_back(item.box);
    }
    ASSERT_EQ(pictures.size(), 2u);
    const struct {
      const char* name;
      const char* text;
    } named[] = {{"Lamar", "Where are you at? Call me back"}, {"Franklin", "Bring the car to the docks"}};
    for (std::size_t k = 0; k < 2; ++k) {
      const auto& n = named[k];
      // The name up to one OCR slip.
      const auto it = std::find_if(r.items.begin(), r.items.end(), [&](const phone::PhoneItem& i) {
        return i.name && distance(*i.name, n.name) <= 1;
      });
      ASSERT_NE(it, r.items.end()) << n.name;
      EXPECT_LE(distance(it->text, n.text) * 3, std::string(n.text).size()) << it->text;
      EXPECT_FALSE(it->colours.own) << n.name;
      ASSERT_TRUE(it->avatar) << n.name;
      const Seen mid =
          in_read_picture(s.truth, r, {pictures[k].x + pictures[k].w / 2.0, pictures[k].y + pictures[k].h / 2.0});
      EXPECT_NEAR(it->rect.x + it->avatar->dx + it->avatar->size / 2.0, mid.x, 3.0) << n.name;
      EXPECT_NEAR(it->rect.y + it->avatar->dy + it->avatar->size / 2.0, mid.y, 3.0) << n.name;
      EXPECT_NEAR(double(it->avatar->size), pictures[k].w * 23.0 / 20.0, 4.0) << n.name;
    }
  }
}
