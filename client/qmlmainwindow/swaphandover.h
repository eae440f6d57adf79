// The hand-over of rendered frames to the deferred swap thread (Vulkan) and the throttle that paces every present.
//
// Owner: the render thread, which throttles, hands a frame over and raises `in_flight`; the deferred swap thread runs
// the task, counts it and clears `in_flight` in its idle step. Nothing else clears it: a pass starts only while it is
// clear, so Qt Quick never submits to the device's queue during a deferred submit or swap. The GUI thread switches
// the hand-over on or off (updateVulkanDeferredSwap), starts the thread in init and stops it in the destructor.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/clock.h"
#include "qmlmainwindow/presentpacing.h"

// What the render pass hands its submit step after the swapchain frame started (render thread).
struct SubmitRecord {
  bool timer_owned_playback = false;
  std::int64_t frame_period_us = 0;
  std::int64_t start_frame_done_us = 0;
  int depth_limit = 0;
  bool backlogged = false;
  bool overflow_waiting = false;
  double present_interval_s = 0;
};

class SwapHandOver {
 public:
  explicit SwapHandOver(base::Clock clock) : throttle(std::move(clock)) {}

  DeferredSwapThread* deferredSwapThread() const { return thread; }
  bool deferredSwapEnabled() const { return enabled.load(); }
  bool deferredSwapInFlight() const { return in_flight.load() != 0; }
  int deferredSwapsPresented() const { return presented.load(); }
  void setDeferredSwapInFlightForTesting(bool flight) { in_flight.store(flight ? 1 : 0); }

  // The throttle's target and interval are under its own mutex.
  PresentThrottle throttle;
  std::atomic<bool> enabled{false};
  std::atomic<int> in_flight{0};
  // Set while the swap thread submits or swaps: Qt Quick shares the device's one queue and never submits then.
  std::atomic<int> submit_active{0};
  std::atomic<int> presented{0};
  DeferredSwapThread* thread = nullptr;  // owned; started by init, stopped by the destructor
};
