/*
 * Draws the frames that the tests feed to the tools and saves pictures as PNG or JPEG.
 * subtitle_frame paints a computed 1920 x 1080 background and passes it through draw_outlined to
 * draw_outlined_at, which sets each centred line. fill and the text functions move a frame's
 * pixels into a canvas and back, so the frame is empty while they work, and its buffer must match
 * its width and height at four bytes a pixel. paste_button writes into the frame directly. Nothing
 * is random, so equal arguments give equal pixels.
 */
#include "pictures.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game_icons/embedded.h"
#include "image_decode/decode.h"

namespace tools_fixture {

namespace {

text_render::Canvas busy_scene() {
  text_render::Canvas c(1920, 1080, {40, 60, 90});
  for (std::uint32_t y = 0; y < c.height; ++y) {
    for (std::uint32_t x = 0; x < c.width; ++x) {
      auto* p = &c.rgba[(std::size_t(y) * c.width + x) * 4];
      // The steps are chosen so that no sum leaves a byte: red ends at 30 + 89 + 25 = 144, green
      // at 153 and blue at 166. Tiles, stripes and diagonals give text recognition an uneven
      // ground.
      p[0] = static_cast<std::uint8_t>(30 + (x * 90) / c.width + ((x / 37 + y / 23) % 2) * 25);
      p[1] = static_cast<std::uint8_t>(50 + (y * 80) / c.height + ((x / 11) % 3) * 12);
      p[2] = static_cast<std::uint8_t>(70 + ((x + 2 * y) % 97));
      p[3] = 255;
    }
  }
  // Blocks of colour, some of them bright, across the subtitle band as well.
  const text_render::Rgb colours[] = {{180, 120, 60}, {60, 150, 80}, {200, 200, 170}, {90, 40, 110}, {150, 30, 30}};
  // Multiplying and taking the remainder scatters the blocks the same way on every run. Block 1
  // lands at 331, 547 and measures 131 x 93.
  for (int i = 0; i < 24; ++i) {
    const int x = (i * 331) % 1800, y = (i * 547) % 1000, w = 60 + (i * 71) % 180, h = 40 + (i * 53) % 120;
    c.fill(x, y, w, h, colours[i % 5]);
  }
  return c;
}

}  // namespace

void fill(Rgba& frame, int x, int y, int w, int h, text_render::Rgb colour) {
  text_render::Canvas canvas(frame.width, frame.height, {0, 0, 0});
  canvas.rgba = std::move(frame.pixels);
  canvas.fill(x, y, w, h, colour);
  frame.pixels = std::move(canvas.rgba);
}

std::vector<text_render::InkBox> draw_outlined_at(Rgba& frame, const std::string& text, int x, int baseline, int px,
                                                  text_render::Rgb colour) {
  text_render::Canvas canvas(frame.width, frame.height, {0, 0, 0});
  canvas.rgba = std::move(frame.pixels);
  text_render::Font font(text_render::dejavu("DejaVuSans-Bold.ttf"));
  // The outline is the text drawn in near black at each of the 37 offsets inside a small disc: (3,
  // 1) gives 10 and counts, (3, 2) gives 13 and does not. The coloured text has to come last to
  // lie on top, and the returned boxes are those of that last pass, without the outline.
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx)
      if (dx * dx + dy * dy <= 10) font.draw(canvas, text, x + dx, baseline + dy, px, {10, 10, 10});
  auto ink = font.draw(canvas, text, x, baseline, px, colour);
  frame.pixels = std::move(canvas.rgba);
  return ink;
}

int text_width(const std::string& text, int px) {
  // This has to be the font that draw_outlined_at uses, or centred lines would be off.
  text_render::Font font(text_render::dejavu("DejaVuSans-Bold.ttf"));
  return font.measure(text, px);
}

int paste_button(Rgba& frame, const char* name, int x, int y, int height) {
  for (const auto& e : game_icons::embedded_icons()) {
    if (std::strcmp(e.name, name) != 0) continue;
    auto decoded = image_decode::decode_bytes(e.png);
    const image_decode::Picture* pic = decoded ? &*decoded : nullptr;
    // An icon that cannot be decoded gives 0, the same as an unknown name, and the frame stays
    // unchanged.
    if (pic == nullptr || pic->height == 0) return 0;
    // Keeps the proportions: an 80 x 40 icon at height 52 becomes 104 wide. Pixels outside the
    // frame are skipped below, but the full width is still returned.
    const int width = static_cast<int>(pic->width) * height / static_cast<int>(pic->height);
    for (int oy = 0; oy < height; ++oy) {
      for (int ox = 0; ox < width; ++ox) {
        const int fx = x + ox, fy = y + oy;
        if (fx < 0 || fy < 0 || fx >= static_cast<int>(frame.width) || fy >= static_cast<int>(frame.height)) continue;
        const std::size_t sx = std::min<std::size_t>(pic->width - 1, std::size_t(ox) * pic->width / width);
        const std::size_t sy = std::min<std::size_t>(pic->height - 1, std::size_t(oy) * pic->height / height);
        const std::uint8_t* src = &pic->rgba[(sy * pic->width + sx) * 4];
        std::uint8_t* dst = &frame.pixels[(std::size_t(fy) * frame.width + fx) * 4];
        // Blends by the icon's alpha: 200 over 20 at alpha 128 gives 110. The frame's own alpha is
        // not touched.
        for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>((src[c] * src[3] + dst[c] * (255 - src[3])) / 255);
      }
    }
    return width;
  }
  return 0;
}

std::vector<text_render::InkBox> draw_outlined(Rgba& frame, const std::vector<std::string>& lines, int baseline,
                                               int px) {
  std::vector<text_render::InkBox> ink;
  for (const auto& line : lines) {
    const int x = (static_cast<int>(frame.width) - text_width(line, px)) / 2;
    for (auto& box : draw_outlined_at(frame, line, x, baseline, px)) ink.push_back(std::move(box));
    // At 42 px the next line sits 56 px lower.
    baseline += px + 14;
  }
  return ink;
}

Rgba subtitle_frame(const std::vector<std::string>& lines, int baseline, int px,
                    std::vector<text_render::InkBox>* ink) {
  auto scene = busy_scene();
  Rgba f{scene.width, scene.height, std::move(scene.rgba)};
  auto boxes = draw_outlined(f, lines, baseline, px);
  if (ink != nullptr) *ink = std::move(boxes);
  return f;
}

bool write_png(const std::filesystem::path& path, const void* pixels, std::uint32_t w, std::uint32_t h,
               std::uint32_t format, const void* colormap, std::uint32_t colormap_entries) {
  png_image image;
  // libpng's simplified interface expects a cleared structure with its version set. The zero row
  // stride in the call below means rows without padding.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = format;
  image.colormap_entries = colormap_entries;
  return png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, colormap) != 0;
}

bool write_png(const std::filesystem::path& path, const Rgba& p) {
  return write_png(path, p.pixels.data(), p.width, p.height, PNG_FORMAT_RGBA);
}

bool write_jpeg(const std::filesystem::path& path, const Rgba& p, int quality) {
  tjhandle h = tjInitCompress();
  if (h == nullptr) return false;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Full colour resolution (4:4:4) keeps colour edges from smearing. out starts as null so that
  // TurboJPEG allocates the buffer, which is why tjFree releases it.
  const bool ok = tjCompress2(h, p.pixels.data(), static_cast<int>(p.width), 0, static_cast<int>(p.height), TJPF_RGBA,
                              &out, &size, TJSAMP_444, quality, 0) == 0;
  bool written = false;
  if (ok) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      written = std::fwrite(out, 1, size, f) == size;
      // fclose stands first so that the file is closed even after a short write. It can also
      // report an error that appears only when buffered data is flushed.
      written = std::fclose(f) == 0 && written;
    }
  }
  tjFree(out);
  tjDestroy(h);
  return written;
}

}  // namespace tools_fixture
