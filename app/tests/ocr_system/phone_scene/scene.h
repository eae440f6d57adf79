#pragma once
// Test fixtures: game frames showing the game's phone, drawn with the DejaVu fonts and Noto colour emoji, each with
// the ground truth of what was drawn where.
//
// The phone is drawn upright on its own canvas (a dark body around a bright screen) and turned by `tilt_deg` about
// its centre onto the frame (positive: the right side lower). Items are recorded in screen coordinates (origin at
// the screen's top-left corner, before the turn); `Truth::to_frame` maps such a point into the frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text_render/render.h"

namespace phone_scene {

using text_render::Canvas;
using text_render::Rgb;

struct Point {
  double x = 0, y = 0;
};

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

// What one drawn item is.
enum class ItemKind { Title, Name, GreyBubble, WhiteBubble, BlueBubble, SystemLine, Avatar, Photo, Sticker, Emoji };

struct Item {
  ItemKind kind{};
  Box box;                   // in screen coordinates
  std::string text;          // the text drawn in it (bubbles, names, the title, system lines), or the emoji
  Rgb fill{};                // the bubble's, avatar's or sticker's colour
  Rgb ink{};                 // the text colour
  std::vector<text_render::InkBox> words;  // the words drawn, in screen coordinates
};

struct PromptLine {
  std::string text;
  Box box;                   // ink box of the line's words, frame pixels
  std::optional<Box> mark;   // the white key mark right of it, frame pixels
};

struct Truth {
  bool phone = false;
  Box screen;                        // the screen's rectangle before the turn, frame pixels
  double tilt_deg = 0;
  std::array<Point, 4> corners{};    // the screen's corners in the frame: TL, TR, BR, BL
  Box bounds;                        // the upright box around the turned screen
  Rgb screen_colour{};
  std::vector<Item> items;
  std::vector<PromptLine> prompts;   // top to bottom
  std::optional<Box> chat_panel;     // frame pixels
  std::vector<Item> chat_items;      // frame pixels: the name, the message words, its emoji

  Point to_frame(Point screen_point) const;
};

struct Scene {
  Canvas canvas{1, 1, {0, 0, 0}};
  Truth truth;
};

// What to draw.
struct Spec {
  std::uint32_t width = 1920, height = 1080;
  std::uint32_t seed = 1;
  // Background: 0 a dark game scene; 1 the same under a bright sky reaching the top border; 2 the dark scene with a
  // wide bright banner across the middle; 3 plain dark.
  int background = 0;
  bool phone = true;
  Box screen{780, 170, 380, 720};    // frame pixels, before the turn
  double tilt_deg = 0;
  Rgb screen_colour{236, 236, 238};
  bool content = true;               // title, bubbles, names, avatars, a photo, a sticker, emoji, a system line
  // Incoming messages carry their sender's name as the bubble's first line and a second line of text, the picture
  // beside the bubble's top (otherwise the name stands above the bubble and the picture beside its text).
  bool names_in_bubbles = false;
  int body = 22;                     // the dark body's width around the screen
  std::vector<std::string> prompts;  // corner prompt lines, top to bottom, each with a key mark
  bool chat_panel = false;
};

Scene render(const Spec& spec);

// Scales a spec's geometry (screen, body) by `f`, for the 4K scenes.
Spec scaled(Spec spec, double f);

// Draws a colour emoji (Noto Color Emoji) with its box at (x, y), `size` pixels high, blended over the canvas;
// returns its box or nothing when the font lacks it.
std::optional<Box> draw_emoji(Canvas& canvas, char32_t emoji, int x, int y, int size);

// A path of the fonts-noto-color-emoji package.
std::string noto_emoji_path();

}  // namespace phone_scene
