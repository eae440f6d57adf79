/*
 * Turns what the overlays follow into one screen rectangle. A followed monitor settles the answer
 * alone; otherwise the followed window must be the foreground window before its client area is
 * asked for. Both ways end in apply_crop.
 */
#include "capture/game_rect.h"

#include <algorithm>

namespace capture {

namespace {
ScreenRect apply_crop(const ScreenRect& r, const std::optional<CropRect>& crop) {
  if (!crop) return r;
  // At least 1, so a negative side can't turn into a huge unsigned one.
  const auto w = static_cast<std::uint32_t>(std::max(r.w, 1));
  const auto h = static_cast<std::uint32_t>(std::max(r.h, 1));
  const PixelRect c = crop_rect_px(w, h, *crop);
  // The crop is relative to the rectangle, so its origin is added back: 480 pixels into a
  // rectangle at x = 1920 gives 2400.
  return ScreenRect{static_cast<std::int32_t>(r.x + static_cast<std::int64_t>(c.x)),
                    static_cast<std::int32_t>(r.y + static_cast<std::int64_t>(c.y)), static_cast<std::int32_t>(c.w),
                    static_cast<std::int32_t>(c.h)};
}
}  // namespace

std::optional<ScreenRect> game_rect_on_screen(const CaptureState& state, WindowQueries& windows) {
  // The monitor lock is held while the crop is read (in that order).
  std::optional<ScreenRect> followed_monitor = state.overlay_monitor.with([&](const std::optional<ScreenRect>& m) {
    return m ? std::optional<ScreenRect>(apply_crop(*m, state.overlay_crop.get())) : std::nullopt;
  });
  if (followed_monitor) return followed_monitor;
  const std::uint64_t window = state.overlay_window.load();
  if (window == 0) return std::nullopt;
  const std::optional<std::uint64_t> front = windows.foreground_window();
  if (!front || *front != window) return std::nullopt;
  const std::optional<ScreenRect> r = windows.client_rect_on_screen(window);
  if (!r) return std::nullopt;
  return apply_crop(*r, state.overlay_crop.get());
}

}  // namespace capture
