// The renderer names that mean the pages would be composited on the processor.
#include <gtest/gtest.h>

#include "webkit_shell/software_gl.h"

namespace {

TEST(SoftwareGl, RendererNames) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},  // older Mesa's swrast
      {"Mesa DRI swrast", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true},
      // Hardware drivers built with LLVM name it too.
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce GTX 1660/PCIe/SSE2", false},
      {"virgl (Intel(R) UHD Graphics 630 (CFL GT2))", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::is_software_renderer(c.renderer), c.software) << c.renderer;
}

}  // namespace
