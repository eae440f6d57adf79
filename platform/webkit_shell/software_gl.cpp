/*
 * Asks EGL once for the name of the renderer behind an OpenGL ES 2 context, and tells from that
 * name whether drawing happens on the processor. The probe opens a display, makes a throwaway
 * context, reads the name and takes everything down again; the answer is then kept for the life of
 * the process. The test of the name works on text alone and touches no GL.
 */
#include "webkit_shell/software_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace shell {

namespace {

bool has_word(const char* list, std::string_view word) {
  if (!list) return false;
  for (std::string_view rest(list); !rest.empty();) {
    const std::size_t space = rest.find(' ');
    // Whole words are compared, because one extension's name can be the start of another's.
    if (rest.substr(0, space) == word) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

std::optional<std::string> probe() {
  EGLDisplay display = EGL_NO_DISPLAY;
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (has_word(client, "EGL_MESA_platform_surfaceless"))
    if (auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT")))
      display = get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return std::nullopt;
  std::optional<std::string> renderer;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  const bool surfaceless = has_word(extensions, "EGL_KHR_surfaceless_context");
  EGLConfig config = nullptr;
  EGLint count = 0;
  // A surface type of 0 demands nothing; left out, it would default to window surfaces, which a
  // surfaceless display may not offer.
  const EGLint wanted[] = {EGL_SURFACE_TYPE, surfaceless ? 0 : EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                           EGL_NONE};
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  const EGLint pbuffer_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  if (eglBindAPI(EGL_OPENGL_ES_API) && eglChooseConfig(display, wanted, &config, 1, &count) && count == 1) {
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    EGLSurface surface = surfaceless || context == EGL_NO_CONTEXT
                             ? EGL_NO_SURFACE
                             : eglCreatePbufferSurface(display, config, pbuffer_attributes);
    if (context != EGL_NO_CONTEXT && (surfaceless || surface != EGL_NO_SURFACE) &&
        eglMakeCurrent(display, surface, surface, context)) {
      // The name belongs to the GL, so it is copied into renderer before the context is released.
      if (auto get = reinterpret_cast<GetString>(eglGetProcAddress("glGetString")))
        if (const unsigned char* name = get(kGlRenderer)) renderer = reinterpret_cast<const char*>(name);
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
  }
  eglTerminate(display);
  eglReleaseThread();
  return renderer;
}

}  // namespace

bool is_software_renderer(std::string_view gl_renderer) {
  std::string lower(gl_renderer);
  // The unsigned char parameter matters: std::tolower is undefined for negative values.
  // "SwiftShader Device" is lowered first and then matches as a substring.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view name : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"})
    if (lower.find(name) != std::string::npos) return true;
  return false;
}

std::optional<std::string> gl_renderer() {
  // A failed probe is kept too: later calls return none without trying again.
  static const std::optional<std::string> renderer = probe();
  return renderer;
}

}  // namespace shell
