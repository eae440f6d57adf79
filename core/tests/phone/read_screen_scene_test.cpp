// The engine pass's phone reading with the system OCR on rendered 1080p phones held upright and at 0.9, 5 and 12
// degrees: the screen's corners found within a few pixels of the drawn ones and the photo of the upright phone
// found where it was drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "english_engine/english_engine.h"
#include "phone/screen_read.h"
#include "phone_scene/scene.h"

namespace {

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
      const auto at = s.truth.to_frame({double(item.box.x), double(item.box.y)});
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
