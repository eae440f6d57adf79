// The window's swapchain and its QML target: the libplacebo swapchain (on Vulkan over the window's own xcb surface),
// the texture Qt Quick draws the interface into (a wrapped VkImage, or an OpenGL framebuffer object) and the figures
// of their failures and rebuilds.
//
// Owner: the render thread, which creates, resizes and destroys both and reads them without a lock. Every write of
// the `swapchain` pointer and of the target's size is made under `mutex`, so that the deferred swap thread and the GUI
// thread's readers (hasSwapchain, quickTargetSize) see them whole. The swapchain serialises its own calls with a lock
// of libplacebo's, which a started frame holds until its submit (on the render thread or the deferred swap thread).
//
// Lock order: libplacebo's swapchain lock before `mutex`. No call on the swapchain is made under `mutex` (a pass takes
// `mutex` between its frame's start and submit; a resize under it would invert the two); the deferred swap thread
// copies the pointer under it and calls outside, while the render thread waits for that task before it resizes or
// destroys the swapchain.
#pragma once

#include <QSize>

#include <libplacebo/swapchain.h>
#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <mutex>

class QOpenGLFramebufferObject;

class SwapchainTargets {
 public:
  // Any thread.
  bool hasSwapchain() const {
    std::lock_guard lock(mutex);
    return swapchain != nullptr;
  }
  QSize quickTargetSize() const {
    std::lock_guard lock(mutex);
    return QSize(quick_w, quick_h);
  }
  int quickTargetRebuilds() const { return quick_rebuilds.load(); }
  pl_tex quickTexture() const { return quick_texture; }
  bool presentVsyncEnabled() const { return vsync_enabled; }

  // Guards the writes of `swapchain` and quick_w/quick_h (never held across a call on the swapchain); the render thread
  // owns it. A standard mutex: the owner reads them without it, other threads under it, which the annotations cannot
  // state.
  mutable std::mutex mutex;
  pl_swapchain swapchain = nullptr;
  VkSurfaceKHR vulkan_surface = VK_NULL_HANDLE;
  std::atomic<int> surface_failure_count{0};
  std::int64_t surface_failure_since_us = 0;
  std::atomic<bool> vsync_enabled{true};  // written by the render thread; the swap thread reads it
  pl_tex quick_texture = nullptr;
  int quick_w = -1, quick_h = -1;  // written under mutex for readers on other threads
  VkImage quick_image = VK_NULL_HANDLE;
  VkFormat quick_image_format = VK_FORMAT_UNDEFINED;
  std::uint64_t quick_semaphore_value = 0;
  QOpenGLFramebufferObject* quick_framebuffer = nullptr;
  std::atomic<int> quick_rebuilds{0};
  std::atomic<int> recreate_requested{0};
};
