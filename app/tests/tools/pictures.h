#pragma once
// Pictures for the tools' tests: a game frame with a subtitle drawn at test time with the DejaVu fonts, and the PNG
// and JPEG files written from RGBA pixels.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "text_render/render.h"

namespace tools_fixture {

struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// A 1920 x 1080 frame of a busy scene (gradient, stripes, blocks of colour) with the lines drawn centred in light
// text with a dark outline, the first baseline at `baseline` and 56 px between lines.
// `ink`, when given, receives the ink box of every drawn word.
Rgba subtitle_frame(const std::vector<std::string>& lines, int baseline = 930, int px = 42,
                    std::vector<text_render::InkBox>* ink = nullptr);

// Draws more outlined lines, centred, onto a frame; gives the ink boxes of their words.
std::vector<text_render::InkBox> draw_outlined(Rgba& frame, const std::vector<std::string>& lines, int baseline,
                                               int px);

// Pastes the built-in button picture `name` (as the program embeds it) scaled to `height` pixels with its top-left
// corner at (x, y), blended over the frame by its alpha. Returns the pasted width (0 when there is no such icon).
int paste_button(Rgba& frame, const char* name, int x, int y, int height);

// The advance width of a text in the outlined font at `px`.
int text_width(const std::string& text, int px);

// Draws one outlined text starting at x (not centred).
std::vector<text_render::InkBox> draw_outlined_at(Rgba& frame, const std::string& text, int x, int baseline, int px,
                                                  text_render::Rgb colour = {245, 245, 235});

// Fills a rectangle with one colour.
void fill(Rgba& frame, int x, int y, int w, int h, text_render::Rgb colour);

// PNG with libpng's writer; `format` is a PNG_FORMAT_* value, the pixels match it (2 bytes a channel for the linear
// formats). Returns false on failure.
bool write_png(const std::filesystem::path& path, const void* pixels, std::uint32_t w, std::uint32_t h,
               std::uint32_t format, const void* colormap = nullptr, std::uint32_t colormap_entries = 0);
bool write_png(const std::filesystem::path& path, const Rgba& picture);

// JPEG at the given quality with 4:4:4 chroma (TurboJPEG).
bool write_jpeg(const std::filesystem::path& path, const Rgba& picture, int quality = 95);

}  // namespace tools_fixture
