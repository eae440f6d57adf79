/*
 * Paints a synthetic game frame and records where everything in it was drawn, so that readers of
 * the picture can be compared with known positions, texts and colours. The render function lays
 * down a seeded backdrop, then an optional phone, then corner prompts and a chat panel, each layer
 * covering what lies beneath. The phone's chat is drawn upright on its own canvas, set into the
 * phone's body and only then turned onto the frame. Its items therefore keep upright screen
 * coordinates, and Truth::to_frame converts them, while prompts and panel items are already in
 * frame coordinates. Fonts and the emoji face are loaded once and shared by later calls.
 */
#include "phone_scene/scene.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <optional>
#include <utility>
#include <cmath>
#include <mutex>
#include <random>
#include <stdexcept>

namespace phone_scene {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Pixels outside the canvas are dropped, so shapes may hang over an edge without the callers
// clipping them.
void put(Canvas& c, int x, int y, Rgb v) {
  if (x < 0 || y < 0 || x >= static_cast<int>(c.width) || y >= static_cast<int>(c.height)) return;
  auto* p = &c.rgba[(static_cast<std::size_t>(y) * c.width + x) * 4];
  p[0] = v.r;
  p[1] = v.g;
  p[2] = v.b;
  p[3] = 255;
}

// Rounds before clamping, so 254.6 becomes 255 and -3.2 becomes 0. The long bounds match the type
// that lround returns, as std::clamp needs one common type.
std::uint8_t clamp8(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Blends linearly per channel: t = 0 gives a, t = 1 gives b, and 100 to 200 at t = 0.25 gives 125.
Rgb mix(Rgb a, Rgb b, double t) {
  return {clamp8(a.r + (b.r - a.r) * t), clamp8(a.g + (b.g - a.g) * t), clamp8(a.b + (b.b - a.b) * t)};
}

// The centre pixel counts as well, so the disc is 2 * radius + 1 pixels across. Avatar and sticker
// boxes add one to their diameter for this reason.
void disc(Canvas& c, int cx, int cy, int radius, Rgb v) {
  for (int y = cy - radius; y <= cy + radius; ++y) {
    for (int x = cx - radius; x <= cx + radius; ++x) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) put(c, x, y, v);
    }
  }
}

// A rectangle with its corners rounded off by `r` pixels.
void rounded(Canvas& c, int x, int y, int w, int h, int r, Rgb v) {
  // Limiting the radius to half of each side keeps opposite corners from overlapping in small
  // shapes.
  r = std::min({r, w / 2, h / 2});
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) {
      // The distances are zero in the middle and grow to r at the outermost pixel on either side.
      // With r = 10 the corner pixel has 10 and 10, and 200 > 100 leaves it out, while a pixel on
      // a straight edge has 10 and 0 and is drawn.
      const int dx = xx < x + r ? x + r - xx : xx >= x + w - r ? xx - (x + w - r - 1) : 0;
      const int dy = yy < y + r ? y + r - yy : yy >= y + h - r ? yy - (y + h - r - 1) : 0;
      if (dx * dx + dy * dy <= r * r) put(c, xx, yy, v);
    }
  }
}

void background(Canvas& c, const Spec& spec) {
  std::mt19937 rng(spec.seed);
  const int W = static_cast<int>(c.width), H = static_cast<int>(c.height);
  // Background 3 keeps the plain colour the canvas was created with.
  if (spec.background == 3) return;
  for (int y = 0; y < H; ++y) {
    const Rgb row = mix({22, 27, 40}, {44, 36, 30}, static_cast<double>(y) / H);
    for (int x = 0; x < W; ++x) put(c, x, y, row);
  }
  // Buildings, windows and street lights of a night scene.
  std::uniform_int_distribution<int> ux(0, W - 1), uw(W / 40, W / 8), uh(H / 8, H / 2), dark(14, 62);
  for (int i = 0; i < 40; ++i) {
    // The order of these draws is part of the picture: adding, removing or swapping one changes
    // everything that follows for the same seed.
    const int w = uw(rng), h = uh(rng), x = ux(rng), v = dark(rng);
    c.fill(x, H - h, w, h, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v + 3), static_cast<std::uint8_t>(v + 8)});
  }
  std::uniform_int_distribution<int> uy(0, H - 1), lamp(0, 2);
  const Rgb lamps[] = {{250, 200, 90}, {255, 150, 60}, {120, 200, 255}};
  for (int i = 0; i < 300; ++i) {
    const int x = ux(rng), y = uy(rng);
    const Rgb colour = lamps[lamp(rng)];
    // The test comes after all three random draws, so a skipped lamp uses up the same numbers as a
    // painted one and the later lamps stay where they are.
    if (x > W * 84 / 100 && y > H * 82 / 100) continue;  // the corner prompts stand on a clean backdrop
    c.fill(x, y, 3 + H / 540, 3 + H / 540, colour);
  }
  std::uniform_int_distribution<int> noise(-5, 5);
  for (std::size_t i = 0; i < c.rgba.size(); i += 4) {
    // Noise goes on the three colour channels only; the loop leaves the fourth, alpha, as it is.
    for (int k = 0; k < 3; ++k) c.rgba[i + k] = clamp8(c.rgba[i + k] + noise(rng));
  }
  // The sky is painted after the noise and replaces it, so the top third is a smooth gradient
  // without buildings or lamps.
  if (spec.background == 1) {  // a bright, nearly grey sky over the top third
    for (int y = 0; y < H / 3; ++y) {
      const Rgb row = mix({214, 222, 236}, {188, 196, 210}, static_cast<double>(y) / (H / 3.0));
      for (int x = 0; x < W; ++x) put(c, x, y, row);
    }
  }
  if (spec.background == 2) c.fill(W / 10, H * 4 / 9, W * 8 / 10, H / 9, {230, 230, 232});  // a wide banner
}

struct Fonts {
  text_render::Font regular{text_render::dejavu("DejaVuSans.ttf")};
  text_render::Font bold{text_render::dejavu("DejaVuSans-Bold.ttf")};
};

// Draws the words and returns their ink boxes; the boxes' union is the caller's.
std::vector<text_render::InkBox> text(Canvas& c, text_render::Font& f, const std::string& s, int x, int top, int px,
                                      Rgb ink) {
  // The font draws from a baseline, while callers here give the top of the line. Four fifths of
  // the size lies above the baseline, so size 20 with top 100 draws at 116.
  return f.draw(c, s, x, top + px * 4 / 5, px, ink);
}

// Encodes one code point as one to four bytes, with the lead byte holding the highest bits.
// U+1F600 becomes F0 9F 98 80.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Right and bottom edges are exclusive while the union grows: boxes at x 10 width 5 and x 20 width
// 8 give x 10 width 18. Without words the result is an all-zero box.
Box union_of(const std::vector<text_render::InkBox>& words) {
  if (words.empty()) return {};
  int x0 = words[0].x, y0 = words[0].y, x1 = x0 + words[0].w, y1 = y0 + words[0].h;
  for (const auto& w : words) {
    x0 = std::min(x0, w.x);
    y0 = std::min(y0, w.y);
    x1 = std::max(x1, w.x + w.w);
    y1 = std::max(y1, w.y + w.h);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// The screen's content, in screen coordinates on a canvas of the screen's size.
std::vector<Item> draw_screen(Canvas& s, Fonts& fonts, double k, bool names_in_bubbles) {
  std::vector<Item> items;
  const int W = static_cast<int>(s.width), H = static_cast<int>(s.height);
  // Sizes are given for a screen 380 pixels wide and scaled by k. A screen 760 wide has k = 2, so
  // the 17 unit font becomes 34 pixels.
  auto px = [&](double v) { return static_cast<int>(std::lround(v * k)); };
  const int font = px(17), pad = px(9), margin = px(14);
  const Rgb dark_ink{30, 30, 36}, white{255, 255, 255};

  {  // the contact's name as the title
    Item t{ItemKind::Title, {}, "Lamar Davis", {}, dark_ink, {}};
    t.words = text(s, fonts.bold, t.text, margin + px(40), px(18), px(20), dark_ink);
    t.box = union_of(t.words);
    disc(s, margin + px(16), px(28), px(14), {90, 140, 200});
    items.push_back(t);
    items.push_back({ItemKind::Avatar, {margin + px(2), px(14), px(29), px(29)}, "", {90, 140, 200}, {}, {}});
  }
  // From here y is the top of the next free row. The blocks below share it and move it down only
  // for what they draw.
  int y = px(70);
  // The sender's name drawn as the bubble's first line (names_in_bubbles), with its colour, and a second line of the
  // message under the first.
  struct NameInside {
    std::string name;
    Rgb colour;
    std::string more;
  };
  std::optional<NameInside> name_inside;
  // Draws one bubble at y, sized to its contents, and moves y below it. A pending name_inside adds
  // a name line above the message and perhaps a second message line, and is used up by the bubble
  // that draws it.
  auto bubble = [&](ItemKind kind, const std::string& msg, bool own, Rgb fill, Rgb ink, char32_t emoji = 0) {
    const int head = name_inside ? px(20) : 0;
    // Copied because name_inside is reset before the second line is drawn.
    const std::string more = name_inside ? name_inside->more : std::string();
    const int tail = more.empty() ? 0 : font + px(6);
    // The widest row decides the width: the message with room for its emoji, the sender's name, or
    // the second line.
    const int tw = std::max({fonts.regular.measure(msg, font) + (emoji ? font + px(6) : 0),
                             name_inside ? fonts.bold.measure(name_inside->name, px(14)) : 0,
                             more.empty() ? 0 : fonts.regular.measure(more, font)});
    const int bw = tw + 2 * pad, bh = font + 2 * pad + px(4) + head + tail;
    // Own bubbles end at the right margin. Incoming ones leave room for the avatar on the left,
    // which is 52 units wide with names inside and 34 otherwise.
    const int left = own ? W - margin - bw : margin + px(names_in_bubbles ? 62 : 44);
    // A bubble that would cross the bottom margin is neither drawn nor recorded and y stays put,
    // so a shorter block later on may still fit.
    if (y + bh + margin > H) return false;
    rounded(s, left, y, bw, bh, px(10), fill);
    if (name_inside) {
      Item n{ItemKind::Name, {}, name_inside->name, {}, name_inside->colour, {}};
      n.words = text(s, fonts.bold, n.text, left + pad, y + pad, px(14), n.ink);
      n.box = union_of(n.words);
      items.push_back(n);
      name_inside.reset();
    }
    // The box covers the whole bubble, while the words hold the ink boxes of the message alone;
    // the name and the emoji are items of their own.
    Item it{kind, {left, y, bw, bh}, more.empty() ? msg : msg + " " + more, fill, ink, {}};
    it.words = text(s, fonts.regular, msg, left + pad, y + pad + head, font, ink);
    if (!more.empty()) {
      for (auto& w : text(s, fonts.regular, more, left + pad, y + pad + head + tail, font, ink)) it.words.push_back(w);
    }
    if (emoji) {
      const int ex = left + pad + fonts.regular.measure(msg, font) + px(6);
      // The emoji item is recorded only if the glyph could be drawn. Otherwise the bubble is added
      // without it below.
      if (auto b = draw_emoji(s, emoji, ex, y + pad + head, font + px(2))) {
        Item e{ItemKind::Emoji, *b, utf8(emoji), {}, {}, {}};
        items.push_back(it);
        items.push_back(e);
        y += bh + px(12);
        return true;
      }
    }
    items.push_back(it);
    y += bh + px(12);
    return true;
  };
  // Prepares the sender of the next incoming bubble, so a bubble call must follow. With names
  // inside, the name is only stored for that call; otherwise it is drawn at once above the bubble
  // and the second line is not used. In both cases y stays at the avatar's top, so that the bubble
  // lands beside the picture.
  auto incoming_head = [&](const std::string& name, Rgb colour, Rgb avatar, const std::string& more) {
    if (y + font * 3 > H) return false;
    if (names_in_bubbles) {  // a larger picture beside the bubble's top, the name inside the bubble
      const int d = px(52);
      disc(s, margin + d / 2, y + d / 2, d / 2, avatar);
      items.push_back({ItemKind::Avatar, {margin, y, d + 1, d + 1}, "", avatar, {}, {}});
      name_inside = NameInside{name, colour, more};
      return true;
    }
    Item n{ItemKind::Name, {}, name, {}, colour, {}};
    n.words = text(s, fonts.bold, name, margin + px(44) + px(4), y, px(14), colour);
    n.box = union_of(n.words);
    items.push_back(n);
    y += px(20);
    const int d = px(34);
    disc(s, margin + d / 2, y + d / 2, d / 2, avatar);
    items.push_back({ItemKind::Avatar, {margin, y, d + 1, d + 1}, "", avatar, {}, {}});
    return true;
  };
  {  // a system line
    const std::string line = "Today 9:41 PM";
    const int w = fonts.regular.measure(line, px(13));
    Item sl{ItemKind::SystemLine, {}, line, {}, {128, 128, 134}, {}};
    sl.words = text(s, fonts.regular, line, (W - w) / 2, y, px(13), sl.ink);
    sl.box = union_of(sl.words);
    items.push_back(sl);
    y += px(28);
  }
  if (incoming_head("Lamar", {196, 58, 48}, {90, 140, 200}, "Call me back")) {
    bubble(ItemKind::GreyBubble, "Where are you at?", false, {210, 212, 218}, dark_ink);
  }
  bubble(ItemKind::BlueBubble, "On my way now", true, {36, 118, 242}, white);
  if (incoming_head("Franklin", {40, 150, 70}, {200, 120, 60}, "to the docks")) {
    bubble(ItemKind::WhiteBubble, "Bring the car", false, white, dark_ink, U'\U0001F697');
  }
  {  // a photo
    const int pw = px(190), ph = px(120), left = margin + px(44);
    // Photo and sticker are left out entirely when they do not fit, so the list of items depends
    // on the screen's height.
    if (y + ph + margin <= H) {
      for (int yy = 0; yy < ph; ++yy) {
        for (int xx = 0; xx < pw; ++xx) {
          put(s, left + xx, y + yy,
              {clamp8(40 + 200.0 * xx / pw), clamp8(90 + 120.0 * yy / ph), clamp8(200 - 150.0 * xx / pw)});
        }
      }
      items.push_back({ItemKind::Photo, {left, y, pw, ph}, "", {}, {}, {}});
      y += ph + px(12);
    }
  }
  {  // a sticker: a yellow face
    const int d = px(80), left = W - margin - d;
    if (y + d + margin <= H) {
      disc(s, left + d / 2, y + d / 2, d / 2, {250, 196, 40});
      disc(s, left + d / 3, y + d / 3, d / 12, {60, 40, 20});
      disc(s, left + 2 * d / 3, y + d / 3, d / 12, {60, 40, 20});
      // The mouth keeps at least two pixels of height, so it does not vanish on a small screen.
      s.fill(left + d / 4, y + 2 * d / 3, d / 2, std::max(2, d / 14), {60, 40, 20});
      items.push_back({ItemKind::Sticker, {left, y, d + 1, d + 1}, "", {250, 196, 40}, {}, {}});
      y += d + px(12);
    }
  }
  bubble(ItemKind::BlueBubble, "See you soon", true, {36, 118, 242}, white, U'\U0001F600');
  bubble(ItemKind::GreyBubble, "Hurry up", false, {210, 212, 218}, dark_ink);
  return items;
}

// Holds the FreeType handles for the colour emoji font. Such a font carries bitmaps in fixed
// sizes, so one of them, the first, has to be selected, and scaling is left to draw_emoji. If the
// constructor throws, the static object in draw_emoji stays unbuilt and the next call tries again.
struct EmojiFace {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  EmojiFace() {
    if (FT_Init_FreeType(&lib) != 0) throw std::runtime_error("FreeType cannot start");
    if (FT_New_Face(lib, noto_emoji_path().c_str(), 0, &face) != 0) throw std::runtime_error("no Noto Color Emoji");
    if (face->num_fixed_sizes > 0) FT_Select_Size(face, 0);
  }
};

}  // namespace

std::string noto_emoji_path() { return "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"; }

// Draws an emoji `size` pixels high with its top left at x, y and keeps its proportions. An empty
// result means nothing was painted: the size was not positive, or the glyph failed to load or is
// not a colour bitmap.
std::optional<Box> draw_emoji(Canvas& canvas, char32_t emoji, int x, int y, int size) {
  static std::mutex lock;
  static EmojiFace ef;
  // All calls share the face's single glyph slot, which the next load overwrites, so the lock is
  // held until the pixels have been copied.
  const std::lock_guard<std::mutex> hold(lock);
  if (size <= 0 || FT_Load_Char(ef.face, emoji, FT_LOAD_COLOR) != 0) return std::nullopt;
  const FT_Bitmap& bm = ef.face->glyph->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.rows == 0 || bm.width == 0) return std::nullopt;
  // Source pixels per target pixel. A bitmap of 136 by 128 drawn at size 32 has scale 4 and comes
  // out 34 wide.
  const double scale = static_cast<double>(bm.rows) / size;
  const int w = std::max(1, static_cast<int>(std::lround(bm.width / scale)));
  for (int ty = 0; ty < size; ++ty) {
    for (int tx = 0; tx < w; ++tx) {
      // The average of the source pixels under the target pixel (premultiplied BGRA).
      const int sx0 = static_cast<int>(tx * scale), sx1 = std::max(sx0 + 1, static_cast<int>((tx + 1) * scale));
      // The lower bound of one source pixel matters when enlarging, where a target pixel spans
      // less than one and the range would otherwise be empty.
      const int sy0 = static_cast<int>(ty * scale), sy1 = std::max(sy0 + 1, static_cast<int>((ty + 1) * scale));
      double acc[4] = {0, 0, 0, 0};
      int n = 0;
      for (int sy = sy0; sy < std::min<int>(sy1, bm.rows); ++sy) {
        for (int sx = sx0; sx < std::min<int>(sx1, bm.width); ++sx) {
          const unsigned char* p = bm.buffer + sy * bm.pitch + sx * 4;
          for (int k = 0; k < 4; ++k) acc[k] += p[k];
          ++n;
        }
      }
      if (n == 0) continue;
      const double a = acc[3] / n / 255.0;
      const int cx = x + tx, cy = y + ty;
      if (cx < 0 || cy < 0 || cx >= static_cast<int>(canvas.width) || cy >= static_cast<int>(canvas.height)) continue;
      auto* d = &canvas.rgba[(static_cast<std::size_t>(cy) * canvas.width + cx) * 4];
      // The bitmap is stored blue first, hence the swapped indices. Its colours are already
      // multiplied by alpha, so only the canvas is weighted: source 100 at alpha 0.5 over 60 gives
      // 130.
      d[0] = clamp8(acc[2] / n + d[0] * (1 - a));
      d[1] = clamp8(acc[1] / n + d[1] * (1 - a));
      d[2] = clamp8(acc[0] / n + d[2] * (1 - a));
    }
  }
  // The box is the full target rectangle, even where parts of it fell off the canvas or were
  // transparent.
  return Box{x, y, w, size};
}

// Turns a screen point about the screen's centre and shifts it into the frame; with y pointing
// down, a positive tilt turns clockwise. The half pixels make the turn act on pixel centres.
// Without tilt, point 0, 0 of a 200 wide screen at x 100 gives 200 - 99.5 - 0.5 = 100.
Point Truth::to_frame(Point p) const {
  const double t = tilt_deg * kPi / 180.0, c = std::cos(t), s = std::sin(t);
  const double rx = p.x + 0.5 - screen.w / 2.0, ry = p.y + 0.5 - screen.h / 2.0;
  const double cx = screen.x + screen.w / 2.0, cy = screen.y + screen.h / 2.0;
  return {cx + c * rx - s * ry - 0.5, cy + s * rx + c * ry - 0.5};
}

// Scales the pixel measures only. The tilt is an angle and stays, and text sizes follow by
// themselves because render derives them from the screen's width and the frame's height.
Spec scaled(Spec spec, double f) {
  auto sc = [f](int v) { return static_cast<int>(std::lround(v * f)); };
  spec.screen = {sc(spec.screen.x), sc(spec.screen.y), sc(spec.screen.w), sc(spec.screen.h)};
  spec.body = sc(spec.body);
  spec.width = static_cast<std::uint32_t>(std::lround(spec.width * f));
  spec.height = static_cast<std::uint32_t>(std::lround(spec.height * f));
  return spec;
}

Scene render(const Spec& spec) {
  Scene scene;
  scene.canvas = Canvas(spec.width, spec.height, {10, 12, 16});
  Canvas& frame = scene.canvas;
  background(frame, spec);
  static Fonts fonts;
  Truth& truth = scene.truth;

  if (spec.phone) {
    truth.phone = true;
    truth.screen = spec.screen;
    truth.tilt_deg = spec.tilt_deg;
    truth.screen_colour = spec.screen_colour;
    const int b = spec.body, sw = spec.screen.w, sh = spec.screen.h;
    Canvas screen(static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh), spec.screen_colour);
    if (spec.content) truth.items = draw_screen(screen, fonts, sw / 380.0, spec.names_in_bubbles);
    // The phone: its dark body with the screen inside, turned onto the frame about the screen's centre.
    const int PW = sw + 2 * b, PH = sh + 2 * b;
    Canvas phone(static_cast<std::uint32_t>(PW), static_cast<std::uint32_t>(PH), {18, 18, 22});
    // Copied row by row, as the phone's rows are longer than the screen's by the body's border on
    // both sides.
    for (int y = 0; y < sh; ++y) {
      std::copy_n(&screen.rgba[static_cast<std::size_t>(y) * sw * 4], static_cast<std::size_t>(sw) * 4,
                  &phone.rgba[(static_cast<std::size_t>(y + b) * PW + b) * 4]);
    }
    const double t = spec.tilt_deg * kPi / 180.0, c = std::cos(t), s = std::sin(t);
    const double cx = spec.screen.x + sw / 2.0, cy = spec.screen.y + sh / 2.0;
    // Half the phone's diagonal plus two pixels bounds it at any tilt, so the loops visit only
    // that square. A phone of 300 by 400 gives 252.
    const double reach = std::hypot(PW, PH) / 2 + 2;
    for (int fy = std::max(0, static_cast<int>(cy - reach)); fy < std::min<int>(frame.height, cy + reach); ++fy) {
      for (int fx = std::max(0, static_cast<int>(cx - reach)); fx < std::min<int>(frame.width, cx + reach); ++fx) {
        const double dx = fx + 0.5 - cx, dy = fy + 0.5 - cy;
        // Applies the opposite turn, from frame pixel back to phone pixel. Going through the
        // target pixels leaves no holes, which painting turned source pixels would. The border is
        // equal on all sides, so the phone's centre is also the screen's.
        const double u = c * dx + s * dy + PW / 2.0 - 0.5, v = -s * dx + c * dy + PH / 2.0 - 0.5;
        // Floor, not a plain cast, because u and v can be negative: -0.3 must give -1 with a
        // fraction of 0.7.
        const int u0 = static_cast<int>(std::floor(u)), v0 = static_cast<int>(std::floor(v));
        const double au = u - u0, av = v - v0;
        double acc[3] = {0, 0, 0}, cover = 0;
        for (int k = 0; k < 4; ++k) {
          const int qu = u0 + (k & 1), qv = v0 + (k >> 1);
          // Bit 0 of k picks the right neighbour and bit 1 the lower one. Fractions 0.25 and 0.5
          // give the weights 0.375, 0.125, 0.375 and 0.125, which add up to 1.
          const double wgt = ((k & 1) ? au : 1 - au) * ((k >> 1) ? av : 1 - av);
          if (qu < 0 || qv < 0 || qu >= PW || qv >= PH || wgt == 0) continue;
          const auto* p = &phone.rgba[(static_cast<std::size_t>(qv) * PW + qu) * 4];
          for (int ch = 0; ch < 3; ++ch) acc[ch] += wgt * p[ch];
          cover += wgt;
        }
        if (cover <= 0) continue;
        auto* d = &frame.rgba[(static_cast<std::size_t>(fy) * frame.width + fx) * 4];
        // Neighbours outside the phone add no weight, so at its edges cover is below 1 and the
        // backdrop fills the rest, which smooths the outline.
        for (int ch = 0; ch < 3; ++ch) d[ch] = clamp8(acc[ch] + d[ch] * (1 - cover));
      }
    }
    // Corners run clockwise from the top left and are the centres of the outermost pixels, hence
    // the minus one.
    truth.corners = {truth.to_frame({0, 0}), truth.to_frame({sw - 1.0, 0}), truth.to_frame({sw - 1.0, sh - 1.0}),
                     truth.to_frame({0, sh - 1.0})};
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Point& p : truth.corners) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    // Rounds outwards and counts both end pixels: x from 99.4 to 299.2 gives a left edge of 99 and
    // a width of 300 - 99 + 1 = 202.
    truth.bounds = {static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
                    static_cast<int>(std::ceil(x1) - std::floor(x0)) + 1,
                    static_cast<int>(std::ceil(y1) - std::floor(y0)) + 1};
  }

  const double k = spec.height / 1080.0;
  if (!spec.prompts.empty()) {
    const int px = static_cast<int>(std::lround(22 * k)), pitch = static_cast<int>(std::lround(40 * k));
    // The stack grows upwards from 96.5 % of the height. On a 1080 high frame three prompts start
    // at 1042 - 120 = 922.
    int top = static_cast<int>(spec.height * 0.965) - pitch * static_cast<int>(spec.prompts.size());
    const int right = static_cast<int>(spec.width * 0.985);
    for (const std::string& line : spec.prompts) {
      const int mark = px, gap = static_cast<int>(std::lround(16 * k));
      const int x = right - mark - gap - fonts.bold.measure(line, px);
      PromptLine p{line, {}, std::nullopt};
      p.box = union_of(text(frame, fonts.bold, line, x, top, px, {236, 236, 236}));
      // The mark follows the text's actual ink, not its measured width, and is centred on the
      // ink's height, so lines with and without descenders place it slightly differently.
      const int my = p.box.y + p.box.h / 2 - mark / 2, mx = p.box.x + p.box.w + gap;
      rounded(frame, mx, my, mark, mark, mark / 5, {246, 246, 246});
      fonts.bold.draw(frame, "A", mx + mark / 4, my + mark * 4 / 5, mark * 3 / 5, {20, 20, 20});
      p.mark = Box{mx, my, mark, mark};
      truth.prompts.push_back(p);
      top += pitch;
    }
  }

  if (spec.chat_panel) {
    auto sc = [k](double v) { return static_cast<int>(std::lround(v * k)); };
    // At a height of 1080 the panel leaves 40 pixels free on its right and 140 below. It is
    // painted last and covers whatever was there.
    const Box panel{static_cast<int>(spec.width) - sc(600), static_cast<int>(spec.height) - sc(260), sc(560), sc(120)};
    frame.fill(panel.x, panel.y, panel.w, panel.h, {228, 228, 230});
    truth.chat_panel = panel;
    const int font = sc(22), x = panel.x + sc(16), top = panel.y + sc(20);
    Item name{ItemKind::Name, {}, "Franklin:", {}, {40, 150, 70}, {}};
    name.words = text(frame, fonts.bold, name.text, x, top, font, name.ink);
    name.box = union_of(name.words);
    truth.chat_items.push_back(name);
    const std::string msg = "meet me at the docks";
    // Name, message and emoji form one row, each starting from the right edge of the ink before
    // it, so the name has to be drawn first.
    const int mx = name.box.x + name.box.w + sc(10);
    Item m{ItemKind::GreyBubble, {}, msg, {228, 228, 230}, {34, 34, 40}, {}};
    m.words = text(frame, fonts.regular, msg, mx, top, font, m.ink);
    m.box = union_of(m.words);
    truth.chat_items.push_back(m);
    if (auto e = draw_emoji(frame, U'\U0001F525', m.box.x + m.box.w + sc(8), top, font + sc(4))) {
      Item it{ItemKind::Emoji, *e, "\U0001F525", {}, {}, {}};
      truth.chat_items.push_back(it);
    }
  }
  return scene;
}

}  // namespace phone_scene
