// libplacebo 4.208's AVFrame helpers (C-only inline code) compiled once for the C++ renderer.
#include <libplacebo/utils/libav.h>

#include "placebo/libav.h"

bool placebo_compat_map_avframe(pl_gpu gpu, struct pl_frame* out, pl_tex tex[4], const AVFrame* frame) {
  return pl_map_avframe_ex(gpu, out, pl_avframe_params(.frame = frame, .tex = tex, .map_dovi = false));
}

void placebo_compat_unmap_avframe(pl_gpu gpu, struct pl_frame* frame) { pl_unmap_avframe(gpu, frame); }
