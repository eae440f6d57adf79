/*
 * Connects the renderer to libplacebo and Vulkan objects that the caller owns; the only state kept
 * between calls is the hermite mixer. The shader cache travels from the renderer through a memory
 * buffer into a file and back, under the same size limit both ways. A timeline semaphore is
 * created and destroyed on libplacebo's own device, and holding a texture signals it. Each
 * successful hold needs a matching release before libplacebo uses that texture again.
 */
#include "placebo/compat.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace placebo_compat {

pl_log create_log(void (*cb)(void* priv, pl_log_level level, const char* message), void* priv, pl_log_level level) {
  pl_log_params params{};
  params.log_cb = cb;
  params.log_priv = priv;
  params.log_level = level;
  return pl_log_create(PL_API_VER, &params);
}

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

std::size_t load_shader_cache(pl_renderer renderer, const std::string& path) {
  if (!renderer) return 0;
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return 0;
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, f.get());
    if (n == 0) break;
    // Checked before the append, so the buffer never passes the limit: 0xA00000 bytes are exactly
    // 160 chunks of 65536, and a file one byte longer is turned down when that byte is read.
    if (data.size() + n > kShaderCacheMaxBytes) return 0;
    data.insert(data.end(), chunk, chunk + n);
  }
  // fread gives 0 at the end of the file and on a read error alike; ferror tells them apart, so a
  // partly read cache never reaches the renderer.
  if (std::ferror(f.get()) || data.empty()) return 0;
  pl_renderer_load(renderer, data.data());
  return data.size();
}

std::size_t save_shader_cache(pl_renderer renderer, const std::string& path) {
  if (!renderer) return 0;
  // With a null buffer the call only reports the size. An empty or oversized cache returns before
  // the file is opened, which leaves an earlier file as it was.
  const std::size_t size = pl_renderer_save(renderer, nullptr);
  if (size == 0 || size > kShaderCacheMaxBytes) return 0;
  std::vector<std::uint8_t> data(size);
  pl_renderer_save(renderer, data.data());
  // The application's data folder may not exist yet on a first run.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return 0;
  return std::fwrite(data.data(), 1, data.size(), f.get());
}

VkSemaphore create_timeline_semaphore(pl_vulkan vk, PFN_vkGetDeviceProcAddr get_device_proc) {
  if (!vk || !get_device_proc) return VK_NULL_HANDLE;
  auto create = reinterpret_cast<PFN_vkCreateSemaphore>(get_device_proc(vk->device, "vkCreateSemaphore"));
  if (!create) return VK_NULL_HANDLE;
  VkSemaphoreTypeCreateInfo type{};
  type.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  type.initialValue = 0;
  VkSemaphoreCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  // Without this chained struct Vulkan creates a binary semaphore, which has no counter value to
  // signal.
  info.pNext = &type;
  VkSemaphore semaphore = VK_NULL_HANDLE;
  if (create(vk->device, &info, nullptr, &semaphore) != VK_SUCCESS) return VK_NULL_HANDLE;
  return semaphore;
}

void destroy_timeline_semaphore(pl_vulkan vk, PFN_vkGetDeviceProcAddr get_device_proc, VkSemaphore semaphore) {
  if (!vk || !get_device_proc || semaphore == VK_NULL_HANDLE) return;
  auto destroy = reinterpret_cast<PFN_vkDestroySemaphore>(get_device_proc(vk->device, "vkDestroySemaphore"));
  if (destroy) destroy(vk->device, semaphore, nullptr);
}

// A timeline only counts upwards, so `value` must be above the semaphore's current one.
bool hold_for_rendering(pl_gpu gpu, pl_tex tex, VkSemaphore semaphore, std::uint64_t value) {
  return pl_vulkan_hold(gpu, tex, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, pl_vulkan_sem{semaphore, value});
}

void release_after_rendering(pl_gpu gpu, pl_tex tex) {
  pl_vulkan_release(gpu, tex, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, pl_vulkan_sem{VK_NULL_HANDLE, 0});
}

pl_opengl create_opengl(pl_log log, bool (*make_current)(void*), void (*release_current)(void*), void* priv) {
  pl_opengl_params params{};
  params.allow_software = true;
  params.make_current = make_current;
  params.release_current = release_current;
  params.priv = priv;
  return pl_opengl_create(log, &params);
}

}  // namespace placebo_compat

namespace placebo_compat {

const pl_filter_config* find_frame_mixer(const char* name) {
  if (!name) return nullptr;
  const std::string n(name);
  if (n == "oversample") return &pl_filter_oversample;
  if (n == "linear") return &pl_filter_bilinear;
  if (n == "cubic") return &pl_filter_bicubic;
  if (n == "hermite") {
    // Built on first use and kept for the life of the program, because callers receive a pointer
    // to it.
    static const pl_filter_config hermite = [] {
      pl_filter_config c{};
      const pl_filter_function_preset* f = pl_find_filter_function_preset("hermite");
      c.kernel = f ? f->function : nullptr;
      c.name = "hermite";
      return c;
    }();
    return hermite.kernel ? &hermite : nullptr;
  }
  return nullptr;
}

}  // namespace placebo_compat
