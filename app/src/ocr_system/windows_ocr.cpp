/*
 * Reads pictures with pooled Tesseract engines and builds the back-end that does so. A picture is
 * checked, reduced to grey in a buffer of the calling thread, read by an engine from the pool, and
 * its words are copied into the recogniser interface's form; lines are made from those words
 * afterwards. The member functions of SystemOcr forward to free functions that take the object.
 * The factory functions find the language data and prove that an engine loads before they wrap the
 * pool in a SystemOcr.
 */
#include "ocr_system/windows_ocr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ocr/lines.h"
#include "tesseract_ocr/engine.h"

namespace windows_ocr {

namespace {

// Grey value of a B, G, R, A pixel: Rec. 601 luma, exact for grey pixels. Into a buffer kept on each reading
// thread for the next picture of its size (a fresh one costs page faults every frame).
const std::vector<std::uint8_t>& to_grey(const std::uint8_t* bgra, std::size_t pixels) {
  // The returned reference points at this buffer, so the grey picture lasts only until the next
  // call on the same thread.
  thread_local std::vector<std::uint8_t> grey;
  grey.resize(pixels);
  // Resizing down keeps the capacity, so memory is given back only when it is over 4 MiB and more
  // than twice what is needed. After a 3840 x 2160 picture (8294400 bytes), an 800 x 200 one
  // triggers it; a 2560 x 1440 buffer (3686400 bytes) stays.
  if (grey.capacity() > 2 * pixels && grey.capacity() > (std::size_t{4} << 20)) {
    grey.shrink_to_fit();  // a screen's buffer is not kept for the areas after it
  }
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = bgra + i * 4;
    // The weights add up to 1000, so the formula would give the same value for a grey pixel; this
    // branch just spares the arithmetic.
    if (p[0] == p[1] && p[1] == p[2]) {
      grey[i] = p[0];
    } else {
      // Adding 500 rounds to the nearest value: pure red gives (299 * 255 + 500) / 1000 = 76. The
      // largest result is 255, so the cast loses nothing.
      grey[i] = static_cast<std::uint8_t>((114u * p[0] + 587u * p[1] + 299u * p[2] + 500u) / 1000u);
    }
  }
  return grey;
}

}  // namespace

// engines() dereferences this pointer without a check, so the pool must not be null.
SystemOcr::SystemOcr(std::shared_ptr<tesseract_ocr::EnginePool> engines) : engines_(std::move(engines)) {}
SystemOcr::~SystemOcr() = default;

ocr::WordsResult SystemOcr::recognize(ocr::PictureBytes bgra, std::uint32_t width, std::uint32_t height) const {
  // The qualified name is needed, since the member recognize would otherwise hide the free
  // function.
  return windows_ocr::recognize(*this, bgra, width, height);
}
std::uint32_t SystemOcr::max_side() const { return windows_ocr::max_side(*this); }
ocr::LinesResult SystemOcr::recognize_lines(ocr::PictureBytes bgra, std::uint32_t width, std::uint32_t height) const {
  return windows_ocr::recognize_lines(*this, bgra, width, height);
}
bool SystemOcr::is_ready() const { return windows_ocr::is_ready(*this); }

ocr::RecognizedWord place_word(std::string text, float X, float Y, float bw, float bh, std::uint32_t line,
                               double angle, std::uint32_t W, std::uint32_t H) {
  double cx = static_cast<double>(X) + static_cast<double>(bw) * 0.5;
  double cy = static_cast<double>(Y) + static_cast<double>(bh) * 0.5;
  // The factor below converts degrees to radians. As y grows downwards, a positive angle turns
  // clockwise on the picture: in a 200 x 100 picture at 90 degrees, the centre (150, 50) moves to
  // (100, 100).
  if (std::abs(angle) > 0.2) {
    const double a = angle * 0.017453292519943295;
    const double s = std::sin(a), c = std::cos(a);
    const double dx = cx - W * 0.5, dy = cy - H * 0.5;
    cx = W * 0.5 + dx * c - dy * s;
    cy = H * 0.5 + dx * s + dy * c;
  }
  ocr::RecognizedWord w;
  w.text = std::move(text);
  // The corner is derived from the turned centre, so the box stays upright.
  w.x = cx - static_cast<double>(bw) * 0.5;
  w.y = cy - static_cast<double>(bh) * 0.5;
  w.w = bw;
  w.h = bh;
  w.line = line;
  return w;
}

ocr::WordsResult recognize(const SystemOcr& ocr, ocr::PictureBytes bgra, std::uint32_t width, std::uint32_t height) {
  if (!ocr::picture_fits(bgra.size(), width, height)) return ocr::OcrError{ocr::kBadPictureSize, {}};
  if (width == 0 || height == 0) return std::vector<ocr::RecognizedWord>{};
  // The width is widened before multiplying, so the pixel count is not computed in 32 bits. The
  // grey buffer must stay untouched until read_game_text has returned.
  const auto& grey = to_grey(bgra.data(), static_cast<std::size_t>(width) * height);

  tesseract_ocr::PooledEngine engine(ocr.engines());
  if (!engine) return ocr::OcrError{engine.error().text(), engine.error().text()};
  auto read_words = engine.get()->read_game_text(grey.data(), width, height);
  if (!read_words) return ocr::OcrError{"OCR failed: " + read_words.error().text(), read_words.error().text()};
  std::vector<tesseract_ocr::Word>& read = *read_words;

  // Tesseract reports boxes in the picture's own upright frame, so the page's text angle is 0 here.
  const double angle = 0.0;
  std::vector<ocr::RecognizedWord> words;
  words.reserve(read.size());
  // The texts are moved out of the engine's result, which is not read again. With an angle of 0,
  // place_word skips the turn and keeps each box where it was read.
  for (auto& w : read) {
    words.push_back(place_word(std::move(w.text), static_cast<float>(w.left), static_cast<float>(w.top),
                               static_cast<float>(w.width), static_cast<float>(w.height), w.line, angle, width,
                               height));
  }
  if (std::getenv("QRV_DISK_DEBUG") != nullptr && std::abs(angle) > 0.2) {
    std::fprintf(stderr, "[ocr] text angle %.2f\u00b0\n", angle);
  }
  return words;
}

std::uint32_t max_side(const SystemOcr&) { return kFallbackMaxSide; }

ocr::LinesResult recognize_lines(const SystemOcr& ocr, ocr::PictureBytes bgra, std::uint32_t width,
                                 std::uint32_t height) {
  auto words = recognize(ocr, bgra, width, height);
  if (!words.ok()) return words.error();
  return ocr::group_words_into_lines(words.value());
}

// new_english_engine_in has already loaded an engine by the time it makes the object, so there is
// no later loading to wait for.
bool is_ready(const SystemOcr&) { return true; }

ocr::OcrResult<ocr::OcrEngines> new_english_engine_in(const std::vector<std::filesystem::path>& tessdata_dirs,
                                                     std::unique_ptr<ocr::Recognizer> secondary) {
  const auto dir = tesseract_ocr::find_tessdata(tessdata_dirs, "eng");
  if (!dir) {
    std::string searched;
    // The separator goes before every folder but the first, so the cause reads like "no
    // eng.traineddata in /a, /b".
    for (const auto& d : tessdata_dirs) searched += (searched.empty() ? "" : ", ") + d.string();
    return ocr::OcrError{kNotInstalled, "no eng.traineddata in " + (searched.empty() ? "(no folder)" : searched)};
  }
  auto pool = std::make_shared<tesseract_ocr::EnginePool>(*dir, "eng");
  // Load one engine now: a language file that cannot be read fails here, not at the first read.
  auto first = pool->take();
  if (!first) return ocr::OcrError{kNotInstalled, first.error().text()};
  // The trial engine goes back before the pool is moved into the SystemOcr below, after which this
  // pointer is empty.
  pool->give_back(std::move(first).value());

  ocr::OcrEngines head;
  head.recognizer = std::make_unique<SystemOcr>(std::move(pool));
  // Without a second reader the system back-end stands alone and is marked as the default here;
  // otherwise new_engines puts the pair together.
  if (!secondary) {
    head.primary_by_default = true;
    return head;
  }
  return ocr::new_engines(std::move(head), std::move(secondary));
}

ocr::OcrResult<ocr::OcrEngines> new_english_engine(std::unique_ptr<ocr::Recognizer> secondary) {
  return new_english_engine_in(tesseract_ocr::default_tessdata_dirs(), std::move(secondary));
}

ocr::OcrResult<ocr::OcrEngines> engine_factory() {
  ro_initialize();
  // No second reader is passed, so a success holds the system back-end alone.
  return new_english_engine();
}

}  // namespace windows_ocr
