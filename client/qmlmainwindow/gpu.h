// The window's GPU helpers: its log category "rovend.gui", libplacebo's log messages written into it, the graphics
// card maker of an OpenGL vendor string, and the Vulkan decode refusal of old RADV drivers on Van Gogh GPUs.
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <libplacebo/log.h>
#include <vulkan/vulkan.h>

// The category "rovend.gui" (information and above unless a filter rule turns debug on).
const QLoggingCategory& rovendGui();

// libplacebo's log messages into "rovend.gui" as "[libplacebo] <message>" (verbose debug output quiet for 3 s after
// armVerbosePlaceboQuietWindow()).
void placebo_log_cb(void* priv, pl_log_level level, const char* message);

// The graphics card maker named by an OpenGL vendor string.
struct GpuVendor {
  bool amd = false;
  bool nvidia = false;
};
GpuVendor detect_gl_vendor(const QString& text);

// Whether the Vulkan decode context must be refused: a Van Gogh GPU (device 0x163F or 0x1435) of an AMD card on a
// RADV driver of version 24.1.x or older.
bool refuses_vulkan_decode(bool amd_card, const VkPhysicalDeviceProperties& device,
                           const VkPhysicalDeviceDriverProperties& driver);
