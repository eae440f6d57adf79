// libplacebo 4.208 compatibility for the client renderer.
//
// 4.208 lacks `pl_cache`, `pl_vulkan_sem_create`, `pl_vulkan_hold_ex`/`pl_vulkan_release_ex` and the loader argument of
// `pl_opengl_create`. The renderer calls the functions here instead:
//   - the shader cache is the renderer's own state (`pl_renderer_save` / `pl_renderer_load`) kept in one file, at most
//     kShaderCacheMaxBytes;
//   - the timeline semaphore comes from `vkCreateSemaphore` on the libplacebo device;
//   - an image is handed to another user with `pl_vulkan_hold` (signalling the semaphore) and taken back with
//     `pl_vulkan_release`;
//   - OpenGL entry points are loaded by libplacebo itself from the current context.
#pragma once

#include <libplacebo/log.h>
#include <libplacebo/opengl.h>
#include <libplacebo/renderer.h>
#include <libplacebo/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <string>

// In namespace placebo_compat: stand-ins for what libplacebo 4.208 lacks, kept apart from libplacebo's pl_ names.
namespace placebo_compat {

inline constexpr std::size_t kShaderCacheMaxBytes = 0xA00000;  // 10 MiB

pl_log create_log(void (*cb)(void* priv, pl_log_level level, const char* message), void* priv, pl_log_level level);

// Loads the renderer's shader cache from `path`. Returns the number of bytes loaded; 0 when the file is missing,
// unreadable, empty or larger than the limit (no error: the renderer starts with an empty cache).
std::size_t load_shader_cache(pl_renderer renderer, const std::string& path);
// Saves the renderer's shader cache to `path` (a cache above the limit is not written). Returns the bytes written.
std::size_t save_shader_cache(pl_renderer renderer, const std::string& path);

// A timeline semaphore on the libplacebo Vulkan device with initial value 0; VK_NULL_HANDLE on failure.
VkSemaphore create_timeline_semaphore(pl_vulkan vk, PFN_vkGetDeviceProcAddr get_device_proc);
void destroy_timeline_semaphore(pl_vulkan vk, PFN_vkGetDeviceProcAddr get_device_proc, VkSemaphore semaphore);

// Hands `tex` to another user of the device in colour-attachment layout; the semaphore reaches `value` when the image
// is ready for it.
bool hold_for_rendering(pl_gpu gpu, pl_tex tex, VkSemaphore semaphore, std::uint64_t value);
// Takes `tex` back from the other user, still in colour-attachment layout, with nothing more to wait for.
void release_after_rendering(pl_gpu gpu, pl_tex tex);

// The frame mixer of the given name built from 4.208's filters: "oversample", "hermite" (the hermite kernel alone),
// "linear" (the triangle kernel) and "cubic" (the bicubic kernel); null for any other name (not available in 4.208).
const pl_filter_config* find_frame_mixer(const char* name);

// libplacebo's OpenGL device on the context that `make_current` binds; software renderers allowed.
pl_opengl create_opengl(pl_log log, bool (*make_current)(void*), void (*release_current)(void*), void* priv);

}  // namespace placebo_compat
