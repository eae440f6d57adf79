// Whether the GL the web pages would draw with is a software renderer. Under a virtual X server, or on a machine
// without a GPU driver, Mesa renders on the processor (llvmpipe), and compositing the pages through it costs several
// times the processor time of painting them without hardware acceleration.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Renderer names of the software GL implementations (Mesa's llvmpipe, softpipe and swrast, SwiftShader).
bool is_software_renderer(std::string_view gl_renderer);

// The GL_RENDERER of an OpenGL ES context on the default EGL device (the surfaceless platform when EGL has it, as the
// web processes use), or none when no context could be made. Made once per process, on the first call; the caller
// runs it before any web view exists.
std::optional<std::string> gl_renderer();

}  // namespace shell
