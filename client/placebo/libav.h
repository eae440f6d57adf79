// Mapping an AVFrame to a libplacebo frame (4.208's libav helpers, which only compile as C).
#pragma once

#include <libplacebo/renderer.h>

#ifdef __cplusplus
extern "C" {
#endif

struct AVFrame;

// Maps `frame` (not Dolby Vision metadata) with `tex` as backing textures; true when mapped.
bool placebo_compat_map_avframe(pl_gpu gpu, struct pl_frame* out, pl_tex tex[4], const struct AVFrame* frame);
void placebo_compat_unmap_avframe(pl_gpu gpu, struct pl_frame* frame);

#ifdef __cplusplus
}
#endif
