// The render parameters of a pass (quality preset, frame mixer, spatial upscaler hook) and the placement of the video
// in the target by video mode and zoom; the display-target overrides checked against libplacebo's enumerations.
#include <cmath>

#include "qmlmainwindow/gpu.h"
#include "qmlmainwindow/passchoices.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "settings/migrations.h"

pl_rect2df place_video(QmlMainWindow::VideoMode mode, float zoom, const pl_rect2df& source, pl_rect2df target) {
  switch (mode) {
    case QmlMainWindow::Stretch:
      return target;
    case QmlMainWindow::Zoom:
      if (zoom == -1.0f) {
        pl_rect2df_aspect_copy(&target, &source, 1.0f);
      } else {
        const float scale = std::exp2(zoom);
        const float tw = std::fabs(target.x1 - target.x0), th = std::fabs(target.y1 - target.y0);
        const float sw = std::fabs(source.x1 - source.x0), sh = std::fabs(source.y1 - source.y0);
        if (tw > 0 && th > 0) pl_rect2df_stretch(&target, sw * scale / tw, sh * scale / th);
      }
      return target;
    case QmlMainWindow::Normal:
    default:
      pl_rect2df_aspect_copy(&target, &source, 0.0f);
      return target;
  }
}

int choose_spatial_hook(QmlMainWindow::VideoPreset preset, int upscaler, float scale, const char** message) {
  *message = nullptr;
  if (!(scale > 1.0f)) return -1;
  const bool big = scale >= 1.2f;
  switch (preset) {
    case QmlMainWindow::HighQualityAdvancedSpatial:
      *message = big ? "Activating spatial upscaler: FSRCNNX x2 16-0-4-1"
                     : "Activating spatial upscaler: FSR (small upscale fallback)";
      return big ? 2 : 0;
    case QmlMainWindow::HighQualitySpatial:
      *message = big ? "Activating spatial upscaler: FSRCNNX x2 8-0-4-1"
                     : "Activating spatial upscaler: FSR (small upscale fallback)";
      return big ? 1 : 0;
    case QmlMainWindow::Custom:
      if (upscaler == 12 && big) {
        *message = "Activating custom upscaler: FSRCNNX x2 8-0-4-1";
        return 1;
      }
      if (upscaler == 13 && big) {
        *message = "Activating custom upscaler: FSRCNNX x2 16-0-4-1";
        return 2;
      }
      if (upscaler == 11 || upscaler == 12 || upscaler == 13) {
        *message = "Activating custom upscaler: FSR";
        return 0;
      }
      return -1;
    default:
      return -1;
  }
}

DisplayTarget checked_display_target(int trc, int primaries, int peak, int contrast) {
  DisplayTarget t;
  // Stored integers may come from imported files or from a newer libplacebo: out of range counts as automatic.
  t.trc = trc > 0 && trc < PL_COLOR_TRC_COUNT ? static_cast<pl_color_transfer>(trc) : PL_COLOR_TRC_UNKNOWN;
  t.primaries =
      primaries > 0 && primaries < PL_COLOR_PRIM_COUNT ? static_cast<pl_color_primaries>(primaries) : PL_COLOR_PRIM_UNKNOWN;
  t.peak = peak;
  t.contrast = contrast;
  return t;
}

void apply_display_target(pl_color_space& csp, const DisplayTarget& t, float swapchain_min_luma,
                          float swapchain_max_luma, bool defaults_only) {
  if (t.trc != PL_COLOR_TRC_UNKNOWN) csp.transfer = t.trc;
  if (t.primaries != PL_COLOR_PRIM_UNKNOWN) {
    csp.primaries = t.primaries;
    csp.hdr.prim = *pl_raw_primaries_get(t.primaries);
  }
  if (t.peak != 0 && (!defaults_only || csp.hdr.max_luma == 0)) csp.hdr.max_luma = static_cast<float>(t.peak);
  if (defaults_only && csp.hdr.min_luma != 0) return;
  if (t.contrast == -1) {
    csp.hdr.min_luma = 1e-7f;
  } else if (t.contrast != 0) {
    // 4.208 has no nominal-luma query: the HDR10 peak when known, else the transfer's nominal peak in cd/m².
    const float nominal = csp.hdr.max_luma > 0 ? csp.hdr.max_luma
                                               : pl_color_transfer_nominal_peak(csp.transfer) * PL_COLOR_SDR_WHITE;
    csp.hdr.min_luma = nominal / static_cast<float>(t.contrast);
  } else if (!defaults_only) {
    csp.hdr.min_luma = swapchain_max_luma > 0 ? swapchain_min_luma : 0;
  }
}

QmlMainWindow::VideoPreset preset_of(const RenderSnapshot& snapshot) {
  const int stored = static_cast<int>(snapshot.preset);
  return stored >= 0 && stored <= QmlMainWindow::Custom ? static_cast<QmlMainWindow::VideoPreset>(stored)
                                                        : QmlMainWindow::HighQuality;
}

void QmlMainWindow::chooseRenderParams(pl_render_params& params, const RenderSnapshot& snapshot) {
  switch (preset_of(snapshot)) {
    case Fast: params = pl_render_fast_params; break;
    case HighQuality:
    case HighQualitySpatial:
    case HighQualityAdvancedSpatial: params = pl_render_high_quality_params; break;
    case Custom: {
      // The option set follows the published snapshot: rebuilt when a newer one is out (a slider moved, a profile
      // switched) or when asked to.
      if (placebo_params_dirty_.exchange(0) != 0 || render_cell_->Get() != custom_options_source_)
        rebuildCustomRenderOptions();
      params = queue_.custom_options.params();
      break;
    }
    case Default:
    default: params = pl_render_default_params; break;
  }
  params.frame_mixer = effectiveFrameMixerConfig(&params);
  params.hooks = nullptr;
  params.num_hooks = 0;
}

bool QmlMainWindow::rebuildCustomRenderOptions() {
  // Only the published snapshot: the settings stores belong to the interface thread.
  custom_options_source_ = render_cell_->Get();
  // What the interface shows is in force: the stored pairs over the shown values of the keys the store lacks.
  QMap<QString, QString> values = custom_options_source_->placebo_defaults;
  for (auto it = custom_options_source_->placebo_values.cbegin(); it != custom_options_source_->placebo_values.cend();
       ++it)
    values.insert(it.key(), it.value());
  const int upscaler = static_cast<int>(custom_options_source_->upscaler);
  // The shader upscalers are hooks of the pass, not libplacebo scalers.
  const bool spatial = upscaler >= 11 && upscaler <= 13;
  bool invalid = false;
  {
    std::lock_guard lock(queue_.mutex);
    queue_.custom_options.reset(pl_render_default_params);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
      if (spatial && (it.key() == QLatin1String("upscaler") || it.key() == QLatin1String("plane_upscaler"))) continue;
      const QByteArray name = it.key().toUtf8();
      const QByteArray text = it.value().toUtf8();
      if (queue_.custom_options.set(std::string_view(name.constData(), name.size()),
                              std::string_view(text.constData(), text.size())))
        continue;
      // The program's own first-run or shown value of an option this libplacebo lacks: left out without troubling a
      // user who changed nothing.
      const bool shown_default = !custom_options_source_->placebo_values.contains(it.key());
      if (shown_default || IsPlaceboSeedValue(it.key(), it.value())) {
        qCDebug(rovendGui).nospace().noquote()
            << "Custom render param " << it.key() << " left at its first-run value " << it.value()
            << ": not supported by this renderer";
        continue;
      }
      qCCritical(rovendGui).nospace().noquote()
          << "Failed to load custom render param: " << it.key() << " with value: " << it.value();
      invalid = true;
    }
  }
  if (invalid)
    qCInfo(rovendGui) << "Updated custom render parameters with one or more invalid parameters.";
  else
    qCInfo(rovendGui) << "Updated custom render parameters successfully.";
  return !invalid;
}
