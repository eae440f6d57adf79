/*
 * Works out the look of one piece of the phone screen from the frame's pixels in and around its
 * box. piece_colours takes the bubble colour first, because the ink, the blue frame, the centred
 * test and the own test are all measured against it. Four outward probes then vote on the blue
 * frame, and that vote goes into the centred test. No state is kept between calls, and the frame
 * is only read.
 */
#include "phone/colours.h"

#include <algorithm>
#include <vector>

#include "phone/orderings.h"
#include "phone/probes.h"

namespace phone {

bool is_bluish(const Rgb& c) {
  // The signed 64-bit difference may go below zero for reddish colours. For green the 20 is added
  // to G, not taken from B, so nothing can wrap at dark values.
  return std::int64_t{c.b} - c.r >= 46 && c.g + 20 < c.b;
}

std::optional<Rgb> ray_colour_at(Frame frame, std::uint32_t width, std::uint32_t height, std::int64_t x, std::int64_t y,
                                 std::int64_t dx, std::int64_t dy, std::uint32_t k) {
  return detail::pixel_in(frame, width, height, x + dx * k, y + dy * k);
}

namespace {

// One frame probe: out from (x, y) by (dx, dy) to the bubble's edge, then the colour just past it.
std::optional<Rgb> frame_probe(Frame frame, std::uint32_t width, std::uint32_t height, std::int64_t x, std::int64_t y,
                               std::int64_t dx, std::int64_t dy, std::uint32_t steps, const Rgb& bubble) {
  std::optional<std::uint32_t> edge;
  // Steps that fall outside the frame give no colour and are passed over, so a ray that leaves the
  // frame finds no edge.
  for (std::uint32_t k = 0; k < steps && !edge; ++k) {
    const auto p = ray_colour_at(frame, width, height, x, y, dx, dy, k);
    if (p && distance(*p, bubble) > 40) edge = k;
  }
  if (!edge) return std::nullopt;
  std::vector<Rgb> run;
  // The run starts on the edge pixel itself and holds fewer than six colours when the ray leaves
  // the frame.
  for (std::uint32_t k = *edge; k < *edge + 6; ++k) {
    if (const auto p = ray_colour_at(frame, width, height, x, y, dx, dy, k)) run.push_back(*p);
  }
  if (is_bluish(bubble)) {
    // On a bluish bubble a blue pixel alone proves nothing, so a light gap must come first and
    // then a blue that differs from the bubble. Without a gap the second search starts at the end
    // and finds nothing.
    auto it = std::find_if(run.begin(), run.end(), [](const Rgb& c) { return min_channel(c) >= 141 && !is_bluish(c); });
    it = std::find_if(it, run.end(), [&](const Rgb& c) { return is_bluish(c) && distance(c, bubble) > 30; });
    if (it != run.end()) return *it;
    return std::nullopt;
  }
  for (std::size_t i = 0; i < std::min<std::size_t>(run.size(), 3); ++i) {
    if (is_bluish(run[i])) return run[i];
  }
  return std::nullopt;
}

}  // namespace

PieceColours piece_colours(Frame frame, std::uint32_t width, std::uint32_t height, const PhoneRect& box,
                           const PhoneRect& phone) {
  PieceColours out;
  if (!detail::frame_fits(frame, width, height)) return out;
  const std::int64_t x = box.x, y = box.y, w = box.w, h = box.h, W = width, H = height;
  // The ring is a third of the box height wide, kept between 4 and 10 pixels: h = 14 gives 4, h =
  // 24 gives 8, h = 60 gives 10.
  const std::int64_t m = h / 3 < 5 ? 4 : std::min<std::int64_t>(h / 3, 10);

  // 1. The ring around the box.
  std::vector<Rgb> ring;
  // The far bounds are inclusive. pixel_at is not given the height, so the loops clip the
  // coordinates themselves.
  const std::int64_t rx1 = std::min(x + w + m, W - 1), ry1 = std::min(y + h + m, H - 1);
  for (std::int64_t yy = std::max<std::int64_t>(y - m, 0); yy <= ry1; ++yy) {
    for (std::int64_t xx = std::max<std::int64_t>(x - m, 0); xx <= rx1; ++xx) {
      // The box's own pixels stay out so that the ink cannot sway the bubble colour.
      if (xx >= x && xx < x + w && yy >= y && yy < y + h) continue;
      ring.push_back(pixel_at(frame, width, static_cast<std::uint32_t>(xx), static_cast<std::uint32_t>(yy)));
    }
  }
  const Rgb bubble = median_colour(std::move(ring));

  // 2. The ink: the third of the box's pixels farthest from the bubble.
  std::vector<Rgb> far;
  const std::int64_t right = std::min(x + w, W);
  for (std::int64_t yy = y; yy < std::min(y + h, H); ++yy) {
    for (std::int64_t xx = x; xx < right; xx += 2) {
      const Rgb p = pixel_at(frame, width, static_cast<std::uint32_t>(xx), static_cast<std::uint32_t>(yy));
      if (distance(p, bubble) >= 71) far.push_back(p);
    }
  }
  Rgb ink;
  if (far.empty()) {
    // With no pixel standing out, the ink is chosen to contrast: a bubble of (100, 100, 100) sums
    // to 300 and gets white, one of (200, 200, 200) gets the dark tone.
    ink = bubble.r + bubble.g + bubble.b < 381 ? Rgb{255, 255, 255} : Rgb{40, 42, 50};
  } else {
    sort_rgb_by_distance(far, bubble);
    // At least one colour is kept for the median: 10 pixels leave 3, and 2 leave 1.
    far.resize(std::max<std::size_t>(far.size() / 3, 1));
    ink = median_colour(std::move(far));
  }

  // 3. The screen's light tone beside the piece's rows.
  const Rgb tone = unpack(edge_tone(frame, width, height, phone, box.y,
                                    static_cast<std::uint32_t>(std::min<std::int64_t>(y + h, UINT32_MAX))));

  // 4. A blue frame around the bubble: three of the four probes must find it.
  const auto steps = static_cast<std::uint32_t>(4 * m + 6);
  std::vector<Rgb> frames;
  // Each probe starts one pixel outside the middle of a side and looks for the edge over 4 * m + 6
  // steps, so 22 to 46.
  const std::optional<Rgb> probes[] = {
      frame_probe(frame, width, height, x - 1, y + h / 2, -1, 0, steps, bubble),
      frame_probe(frame, width, height, x + w, y + h / 2, 1, 0, steps, bubble),
      frame_probe(frame, width, height, x + w / 2, y - 1, 0, -1, steps, bubble),
      frame_probe(frame, width, height, x + w / 2, y + h, 0, 1, steps, bubble),
  };
  for (const auto& p : probes) {
    if (p) frames.push_back(*p);
  }
  const bool has_frame = frames.size() >= 3;
  const Rgb frame_colour = has_frame ? median_colour(frames) : Rgb{};

  // 5. A centred note, 6. the player's own message.
  const std::int64_t px = phone.x, pw = phone.w, c = x + w / 2, q = 15 * pw / 100;
  // On a phone 400 wide the note needs more than 60 pixels free on both sides, a width under 180
  // and a centre less than 16 pixels from the phone's.
  const bool centred = x > px + q && x + w + q < px + pw && 100 * w < 45 * pw &&
                       (c > px + pw / 2 ? c - (px + pw / 2) : px + pw / 2 - c) * 100 < 4 * pw && !has_frame &&
                       distance(tone, bubble) < 8;
  bool blue = std::int64_t{bubble.b} - bubble.r > 100;
  if (!blue) blue = box_is_blue(frame, width, height, box);
  // Without blue, position decides: on a phone 400 wide at x = 0, the centre must lie right of 232
  // and the left edge right of 80.
  const bool own = blue || (c > px + 58 * pw / 100 && x > px + pw / 5);

  out.centred = centred;
  out.own = own;
  out.frame_present = has_frame ? 1 : 0;
  out.frame = bytes_of(frame_colour);
  out.pin = false;
  out.bubble = bytes_of(bubble);
  out.ink = bytes_of(ink);
  return out;
}

}  // namespace phone
