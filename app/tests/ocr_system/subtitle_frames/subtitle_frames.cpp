/*
 * Paints a backdrop, sets random sentences over it and keeps the exact text and word boxes beside
 * the pixels, so that a reading can be scored against them. One generator, seeded from the recipe,
 * serves the backdrop first and the choice of sentences second, so changing how many numbers a
 * backdrop draws also changes the text above it. The finished backdrop is converted to the
 * canvas's channel order and copied in before any letter is drawn. Scoring works on code points
 * after white space is evened out, so a line break read in place of a space costs nothing.
 */
#include "subtitle_frames/subtitle_frames.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "text/text.h"
#include "text_render/render.h"

namespace subtitle_frames {

namespace {

// Lines of the kind games show as subtitles: mixed case, punctuation, a few numbers and short words.
const std::array<const char*, 48> kSentences = {
    "Take the back road.",
    "We need to leave before dawn.",
    "I never said that.",
    "Where did you find this map?",
    "The gate is locked again.",
    "Follow me, and stay quiet.",
    "He owes me 300 dollars.",
    "Don't trust the captain.",
    "It's been a long time, Marcus.",
    "Get in the car, now!",
    "They moved the shipment to dock 7.",
    "You think I wanted this?",
    "Keep your head down.",
    "The storm will pass by morning.",
    "Is anyone still out there?",
    "Bring the rest of the crew.",
    "I'll meet you at the bridge.",
    "We have twelve minutes left.",
    "That was not part of the plan.",
    "Check the roof for snipers.",
    "She knows more than she says.",
    "Put the weapon on the table.",
    "Why would they lie to us?",
    "The radio went quiet an hour ago.",
    "Let's finish this quickly.",
    "Your father was a good man.",
    "Nobody leaves this room.",
    "The old mine is north of here.",
    "Hold on, I hear something.",
    "We lost contact with the team.",
    "Give me the keys, Sarah.",
    "This city never sleeps.",
    "I can fix it, just give me time.",
    "Stay close to the wall.",
    "What happened to the lights?",
    "They are coming from the east.",
    "You were right about him.",
    "Open the door slowly.",
    "The train leaves at nine.",
    "Let me handle the guards.",
    "How much further is it?",
    "I saw them take the boat.",
    "Wait for my signal.",
    "The money is gone, all of it.",
    "Climb up to the tower.",
    "Can you hear me, Jack?",
    "Don't look back.",
    "We still have a chance.",
};

constexpr std::array<const char*, 5> kFaces = {"DejaVuSans-Bold.ttf", "DejaVuSans.ttf", "DejaVuSerif-Bold.ttf",
                                               "DejaVuSansCondensed-Bold.ttf", "DejaVuSerif.ttf"};
constexpr std::array<int, 6> kSizes = {28, 32, 38, 44, 50, 56};

cv::Vec3b random_colour(std::mt19937& rng, int lo = 0, int hi = 255) {
  std::uniform_int_distribution<int> d(lo, hi);
  return cv::Vec3b(static_cast<uchar>(d(rng)), static_cast<uchar>(d(rng)), static_cast<uchar>(d(rng)));
}

// A two-colour gradient at a random angle, bright colours included.
cv::Mat gradient(std::mt19937& rng, int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  const cv::Vec3b a = random_colour(rng), b = random_colour(rng);
  std::uniform_real_distribution<double> angle(0.0, 6.283);
  const double t = angle(rng), cx = std::cos(t), cy = std::sin(t);
  // The frame's extent along the gradient's direction, so opposite ends land on 0 and 1. At angle
  // 0 it is the width, 1920: x = 0 gives -960 / 1920 + 0.5 = 0, and the middle gives 0.5.
  const double span = std::abs(cx) * w + std::abs(cy) * h;
  for (int y = 0; y < h; ++y) {
    auto* row = m.ptr<cv::Vec3b>(y);
    for (int x = 0; x < w; ++x) {
      double f = ((x - w / 2.0) * cx + (y - h / 2.0) * cy) / span + 0.5;
      // Rounding may push a corner slightly past 0 or 1, and the blend below has to stay in 0 to
      // 255 for the cast.
      f = std::clamp(f, 0.0, 1.0);
      for (int c = 0; c < 3; ++c) row[x][c] = static_cast<uchar>(a[c] * (1 - f) + b[c] * f);
    }
  }
  return m;
}

// Shapes of many colours, then a strong blur: a scene out of focus behind the text.
cv::Mat blurred_scene(std::mt19937& rng, int w, int h) {
  cv::Mat m = gradient(rng, w, h);
  std::uniform_int_distribution<int> px(0, w), py(0, h), size(20, 260);
  for (int i = 0; i < 60; ++i) {
    const cv::Vec3b c = random_colour(rng);
    const cv::Scalar colour(c[0], c[1], c[2]);
    if (i % 3 == 0) {
      cv::circle(m, {px(rng), py(rng)}, size(rng) / 2, colour, cv::FILLED);
    } else {
      const int x = px(rng), y = py(rng);
      cv::rectangle(m, cv::Rect(x, y, size(rng), size(rng)), colour, cv::FILLED);
    }
  }
  cv::GaussianBlur(m, m, cv::Size(0, 0), 9.0);
  return m;
}

// Sharp high-contrast detail: thin bright and dark lines, small blocks and speckle, like foliage, fences or gravel.
cv::Mat texture(std::mt19937& rng, int w, int h) {
  cv::Mat m = gradient(rng, w, h);
  std::uniform_int_distribution<int> px(0, w), py(0, h), len(10, 140), thick(1, 4), small(3, 24);
  for (int i = 0; i < 900; ++i) {
    // Brightness alternates by 2 and shape by 3, so the pair repeats every 6 steps and each shape
    // comes out 150 times bright and 150 times dark.
    const bool bright = (i % 2) == 0;
    const cv::Vec3b c = bright ? random_colour(rng, 170, 255) : random_colour(rng, 0, 70);
    const cv::Scalar colour(c[0], c[1], c[2]);
    const int x = px(rng), y = py(rng);
    switch (i % 3) {
      // Lengths of 10 to 140 less 70 give offsets of -60 to 70, so the lines run in all directions
      // from their start.
      case 0: cv::line(m, {x, y}, {x + len(rng) - 70, y + len(rng) - 70}, colour, thick(rng), cv::LINE_AA); break;
      case 1: cv::rectangle(m, cv::Rect(x, y, small(rng), small(rng)), colour, cv::FILLED); break;
      default: cv::circle(m, {x, y}, small(rng) / 3 + 1, colour, cv::FILLED, cv::LINE_AA); break;
    }
  }
  cv::Mat noise(h, w, CV_8UC3);
  cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(40));
  // cv::add stops at 255, so speckle on a bright area cannot wrap round to black.
  cv::add(m, noise, m);
  return m;
}

// The sentences of one frame: each fits the area's width at the recipe's size.
std::vector<std::string> pick_lines(std::mt19937& rng, text_render::Font& font, const Spec& spec, int max_width) {
  std::vector<std::string> out;
  std::uniform_int_distribution<std::size_t> pick(0, kSentences.size() - 1);
  // The cap on tries ends the search when too few sentences fit. The result may then hold fewer
  // lines than asked for, even none, so the caller must go by its size.
  for (int tries = 0; static_cast<int>(out.size()) < spec.lines && tries < 400; ++tries) {
    std::string s = kSentences[pick(rng)];
    if (font.measure(s, spec.px) > max_width) continue;
    if (std::find(out.begin(), out.end(), s) != out.end()) continue;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

Frame render(const Spec& spec) {
  Frame f;
  f.spec = spec;
  std::mt19937 rng(spec.seed * 2654435761u + static_cast<std::uint32_t>(spec.backdrop) * 97u);
  const int w = static_cast<int>(f.width), h = static_cast<int>(f.height);
  cv::Mat bgr = spec.backdrop == Backdrop::Gradient       ? gradient(rng, w, h)
                : spec.backdrop == Backdrop::BlurredScene ? blurred_scene(rng, w, h)
                                                          : texture(rng, w, h);
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  text_render::Canvas canvas(f.width, f.height, {0, 0, 0});
  // Replaces the canvas's black fill. The copy relies on both buffers being w * h * 4 bytes
  // without row padding, which holds for a matrix OpenCV has just allocated whole.
  std::memcpy(canvas.rgba.data(), rgba.data, canvas.rgba.size());
  if (spec.text) {
    text_render::Font font(text_render::dejavu(spec.face));
    const int area_left = static_cast<int>(kAreaX * w), area_width = static_cast<int>(kAreaW * w);
    // The area is 1536 pixels wide, so a line is at most 1476 and keeps 30 free on either side for
    // its outline and shadow.
    const auto lines = pick_lines(rng, font, spec, area_width - 60);
    // Lines 1.1 em apart, the block centred in the area (cap height about 0.73 em, descenders about 0.24 em).
    const int step = spec.px * 11 / 10;
    // At 50 px with two lines the step is 55 and the block 36.5 + 55 + 12 = 103.5 high. Around the
    // area's middle at 927.72 that puts the baselines at 912 and 967.
    const double block = 0.73 * spec.px + step * (static_cast<int>(lines.size()) - 1) + 0.24 * spec.px;
    const double area_mid = (kAreaY + kAreaH / 2) * h;
    const int first_baseline = static_cast<int>(area_mid - block / 2 + 0.73 * spec.px);
    const text_render::Rgb fill = spec.fill == Fill::White ? text_render::Rgb{245, 245, 240} : text_render::Rgb{250, 222, 40};
    const text_render::Rgb dark{12, 12, 12};
    const int shadow = std::max(2, spec.px / 14);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int x = area_left + (area_width - font.measure(lines[i], spec.px)) / 2;
      const int base = first_baseline + static_cast<int>(i) * step;
      if (spec.shadow) font.draw(canvas, lines[i], x + shadow, base + shadow, spec.px, dark);
      const int r = spec.outline;
      // The outline is the dark text stamped at each offset within a disc of radius r. The + 1
      // rounds the disc out: r = 1 takes the diagonals too (8 stamps), r = 2 takes all but the
      // four corners (20). With r = 0 nothing is stamped.
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
          if ((dx != 0 || dy != 0) && dx * dx + dy * dy <= r * r + 1) font.draw(canvas, lines[i], x + dx, base + dy, spec.px, dark);
      // The fill goes on last, over the shadow and outline, and only its boxes are kept, so the
      // truth is the letters' own ink without the dark rim.
      for (auto& box : font.draw(canvas, lines[i], x, base, spec.px, fill)) f.ink.push_back(std::move(box));
      if (!f.text.empty()) f.text += ' ';
      f.text += lines[i];
    }
  }
  f.rgba = std::move(canvas.rgba);
  return f;
}

std::vector<Spec> text_set(std::size_t count) {
  std::vector<Spec> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Spec s;
    // Coprime strides through each property, so every pairing turns up over a few dozen frames.
    s.face = kFaces[i % kFaces.size()];
    // The extra i / 11 moves the cycle on by one size every 11 frames, so a size does not stay
    // tied to the other properties' cycles.
    s.px = kSizes[(i * 7 + i / 11) % kSizes.size()];
    s.fill = (i / 2) % 2 == 0 ? Fill::White : Fill::Yellow;
    s.outline = static_cast<int>((i * 3 + i / 8) % 4);
    // Remainders 0, 3 and 6 give a shadow, three frames in seven. The texture rule below may still
    // turn it on, so it must come after the outline and backdrop are set.
    s.shadow = (i % 7) % 3 == 0;
    s.lines = (i % 5) < 2 ? 2 : 1;
    s.backdrop = static_cast<Backdrop>((i + i / 3) % 3);
    // Games set text over busy detail off with an outline or a shadow; bare text there is no one's to read.
    if (s.backdrop == Backdrop::Texture && s.outline == 0) s.shadow = true;
    s.seed = static_cast<std::uint32_t>(1000 + i);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Spec> texture_only_set(std::size_t count) {
  std::vector<Spec> out;
  for (std::size_t i = 0; i < count; ++i) {
    Spec s;
    // With no text, render loads no font and leaves the frame's text and ink empty.
    s.text = false;
    s.backdrop = static_cast<Backdrop>(i % 3);
    s.seed = static_cast<std::uint32_t>(5000 + i);
    out.push_back(std::move(s));
  }
  return out;
}

namespace {
std::u32string squeeze(const std::string& s) {
  std::u32string out;
  for (char32_t c : text::chars(s)) {
    const bool space = c == U' ' || c == U'\n' || c == U'\t' || c == U'\r';
    // A space is added only after a visible character, which drops leading white space and shrinks
    // runs to one: "  a \n b " becomes "a b" once the end is trimmed.
    if (space) {
      if (!out.empty() && out.back() != U' ') out.push_back(U' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == U' ') out.pop_back();
  return out;
}
}  // namespace

// The count of characters comes from the drawn text alone. "Get in" read as "Get  ln" gives 1
// error in 6. Errors can exceed characters when the reading is longer, and characters is 0 for an
// empty drawn text, so check before dividing.
Errors character_errors(const std::string& drawn, const std::string& read) {
  const std::u32string a = squeeze(drawn), b = squeeze(read);
  return {text::levenshtein(a, b), a.size()};
}

std::size_t ink_characters(const std::string& read) {
  std::size_t n = 0;
  for (char32_t c : squeeze(read)) n += c != U' ';
  return n;
}

std::string describe(const Spec& s) {
  // Indexed by the enum's value, so the names must keep the order of Backdrop.
  static constexpr const char* kBackdrops[] = {"gradient", "blurred", "texture"};
  // Cuts at the first dot, then drops the family prefix: "DejaVuSans-Bold.ttf" becomes
  // "Sans-Bold". A name without a dot stays whole.
  std::string face = s.face.substr(0, s.face.find('.'));
  if (face.rfind("DejaVu", 0) == 0) face = face.substr(6);
  std::string out = s.text ? face + " " + std::to_string(s.px) + "px " + (s.fill == Fill::White ? "white" : "yellow") +
                                 " o" + std::to_string(s.outline) + (s.shadow ? " shadow" : "") + " " +
                                 std::to_string(s.lines) + (s.lines == 1 ? " line " : " lines ")
                           : std::string("no text ");
  return out + kBackdrops[static_cast<int>(s.backdrop)] + " #" + std::to_string(s.seed);
}

}  // namespace subtitle_frames
