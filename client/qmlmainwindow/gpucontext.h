// The window's GPU back-end: the libplacebo log, the Vulkan instance and device or the OpenGL context, the renderer,
// the user shaders, Qt's own Vulkan instance and the device figures the window reads once.
//
// Owner: the GUI thread, which creates everything at start-up (createGpu, init) and destroys it at the end, after
// the render thread's last use. In between the render thread uses it without a lock and nothing in it changes,
// except the two start-up marks, which are atomics any thread may raise.
#pragma once

#include <libplacebo/opengl.h>
#include <libplacebo/renderer.h>
#include <libplacebo/shaders/custom.h>
#include <libplacebo/vulkan.h>

#include <atomic>
#include <cstddef>

extern "C" {
struct AVBufferRef;
}

class QOffscreenSurface;
class QOpenGLContext;
class QVulkanInstance;

struct GpuContext {
  bool vulkanFallbackStarted() const { return vulkan_fallback_in_progress.load() != 0; }

  pl_log log = nullptr;
  pl_vk_inst vk_inst = nullptr;
  pl_vulkan vk = nullptr;
  pl_opengl gl = nullptr;
  pl_renderer renderer = nullptr;
  const pl_hook* user_shaders[3] = {nullptr, nullptr, nullptr};
  std::size_t shader_cache_loaded_bytes = 0;
  QVulkanInstance* qvk_instance = nullptr;
  QOpenGLContext* gl_context = nullptr;
  QOffscreenSurface* offscreen_surface = nullptr;
  VkSemaphore quick_semaphore = VK_NULL_HANDLE;  // the QML target's timeline semaphore (Qt Quick and libplacebo)
  PFN_vkGetDeviceProcAddr get_device_proc_addr = nullptr;
  PFN_vkVoidFunction create_surface = nullptr;  // vkCreateXcbSurfaceKHR
  PFN_vkDestroySurfaceKHR destroy_surface = nullptr;
  PFN_vkGetPhysicalDeviceQueueFamilyProperties queue_family_properties = nullptr;
  PFN_vkGetPhysicalDeviceProperties2 properties2 = nullptr;
  PFN_vkWaitSemaphores wait_semaphores = nullptr;
  int decode_queue_family = -1;
  VkPhysicalDeviceProperties device_properties{};
  VkPhysicalDeviceDriverProperties driver_properties{};
  bool amd_card = false;
  bool nvidia_card = false;
  AVBufferRef* vulkan_hw_device_ctx = nullptr;  // the decoder's Vulkan device context, made on first use
  std::atomic<int> vulkan_fallback_in_progress{0};
  std::atomic<int> vulkan_startup_confirm_posted{0};
};
