// The render pass's choices that depend on nothing but their inputs: the video's place in the target, the spatial
// upscaler hook, and the display target's overrides of the swapchain's colour space.
#pragma once

#include <libplacebo/colorspace.h>
#include <libplacebo/common.h>

#include "qmlmainwindow/qmlmainwindow.h"

// The video's place in the target: Normal fits with bars, Stretch fills, Zoom -1 fills by cropping, Zoom z shows the
// video at 2^z times its pixel size, centred.
pl_rect2df place_video(QmlMainWindow::VideoMode mode, float zoom, const pl_rect2df& source, pl_rect2df target);
// The spatial upscaler hook for a pass (0 FSR, 1 FSRCNNX x2 8-0-4-1, 2 FSRCNNX x2 16-0-4-1, -1 none) by preset, custom
// upscaler (11-13) and scale; `message` names the choice.
int choose_spatial_hook(QmlMainWindow::VideoPreset preset, int upscaler, float scale, const char** message);

// The window's preset for the stored one of a snapshot (a value out of range reads as High Quality).
QmlMainWindow::VideoPreset preset_of(const RenderSnapshot& snapshot);

// The display-target overrides with out-of-range transfers and primaries read as automatic.
struct DisplayTarget {
  pl_color_transfer trc = PL_COLOR_TRC_UNKNOWN;
  pl_color_primaries primaries = PL_COLOR_PRIM_UNKNOWN;
  int peak = 0;
  int contrast = 0;
};
DisplayTarget checked_display_target(int trc, int primaries, int peak, int contrast);
// Applies the overrides to `csp`: a set transfer or primaries always replace its own; with `defaults_only` the peak and
// the minimum luminance only where `csp` leaves them at 0.
void apply_display_target(pl_color_space& csp, const DisplayTarget& target, float swapchain_min_luma,
                          float swapchain_max_luma, bool defaults_only);
