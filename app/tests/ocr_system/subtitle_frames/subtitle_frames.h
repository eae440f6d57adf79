#pragma once
// Game frames with subtitles drawn at run time, for the reading tests and the reading benchmark. Every frame is
// 1920 x 1080, R, G, B, A; the text sits centred in the default subtitle area (x 0.1, y 0.8, w 0.8, h 0.118).

#include <cstdint>
#include <string>
#include <vector>

#include "text_render/render.h"

namespace subtitle_frames {

enum class Backdrop { Gradient, BlurredScene, Texture };
enum class Fill { White, Yellow };

// One frame's recipe.
struct Spec {
  std::string face = "DejaVuSans-Bold.ttf";  // a file of fonts-dejavu-core
  int px = 42;                               // pixels per em, 28 to 56
  Fill fill = Fill::White;
  int outline = 2;      // outline width in pixels, 0 to 3
  bool shadow = false;  // a dark drop shadow below and to the right
  int lines = 1;        // 1 or 2
  Backdrop backdrop = Backdrop::Gradient;
  std::uint32_t seed = 1;  // picks the sentences and the backdrop's colours and shapes
  bool text = true;        // false: the backdrop alone (nothing to read)
};

struct Frame {
  Spec spec;
  std::uint32_t width = 1920;
  std::uint32_t height = 1080;
  std::vector<std::uint8_t> rgba;
  std::string text;  // the drawn lines joined by single spaces; empty for a texture-only frame
  std::vector<text_render::InkBox> ink;  // the fill's ink box of every drawn word, frame pixels
};

// The default subtitle area as fractions of the frame (x, y, w, h).
inline constexpr double kAreaX = 0.1, kAreaY = 0.8, kAreaW = 0.8, kAreaH = 0.118;

Frame render(const Spec& spec);

// A spread of recipes over every face, size, fill, outline width, shadow, line count and backdrop (`count` frames,
// the same for the same count). Every frame has text.
std::vector<Spec> text_set(std::size_t count);

// Recipes of backdrops with no text at all, over the three kinds.
std::vector<Spec> texture_only_set(std::size_t count);

// Character errors of a reading against the drawn text: the Levenshtein distance of the two after runs of white
// space are made single spaces and both ends trimmed. `characters` is the drawn text's length in code points.
struct Errors {
  std::size_t errors = 0;
  std::size_t characters = 0;
};
Errors character_errors(const std::string& drawn, const std::string& read);

// The characters of a text that are not white space (what a reading of a texture-only frame invented).
std::size_t ink_characters(const std::string& read);

// A short name of a recipe for reports ("Sans-Bold 42px white o2 shadow 2 lines texture #7").
std::string describe(const Spec& spec);

}  // namespace subtitle_frames
