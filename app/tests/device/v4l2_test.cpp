// The system's V4L2 side, where the machine has a capture device: the list, and one frame grabbed through the
// capture-card thread.
#include <gtest/gtest.h>

#include "device/capture.h"
#include "device/formats.h"
#include "v4l2/devices.h"

namespace {

TEST(V4l2Devices, ListAndGrabOneFrame) {
  auto system = capture_device::v4l2_devices();
  auto names = device::list_devices(*system);
  ASSERT_TRUE(names) << names.error().text();
  if (names->empty()) GTEST_SKIP() << "no V4L2 capture device on this machine (no /dev/video* capture node)";
  for (const auto& n : *names) EXPECT_FALSE(n.empty());
  auto frame = device::grab_once(system, names->front());
  ASSERT_TRUE(frame) << frame.error().text();
  EXPECT_GT((*frame)->w, 0u);
  EXPECT_EQ((*frame)->pixels.size(), std::size_t{(*frame)->w} * (*frame)->h * 4);
}

}  // namespace
