#pragma once
// The image test: one picture, one area of the settings, every reading stage printed in turn (the OCR line with its
// time, the text block in pixels of the cut-out, the game's panel in frame pixels, the icons and the text with them,
// the speakers, the translated segments and the translation).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/types.h"
#include "ocr/engines.h"
#include "ocr/picture.h"
#include "ocr/speakers.h"
#include "ocr/word.h"
#include "tools/error.h"
#include "tools/print.h"

namespace app {

struct TestImageOptions {
  std::filesystem::path picture;
  std::string area_id = "subtitles";
  std::optional<std::array<double, 4>> region;    // replaces the area's x, y, w and h
  bool debug_words = false;                       // print the OCR words to the diagnostics
  std::optional<std::filesystem::path> icon_dir;  // write the icons found as PNG files there
};

// Runs the image test: loads the user's settings, finds the area ("no area {}"), applies the region, decodes the
// picture (the decoder's error), cuts the area out ("empty crop"), sets up the recognisers (reading_recognizers),
// reads the area with the one the engine would choose for it and prints the stages, then translates the line (the
// speaker report, its segments as JSON and the translation with its time and engine).
ToolStatus tool_test_image(const TestImageOptions& options, const ToolOutput& io);

// The area with `id` among the settings' areas.
std::optional<config::Area> find_area(const config::Config& settings, std::string_view id);

// The left or top edge of an area's cut-out in frame pixels: the fraction clamped to 0..1 (NaN as 0) times the frame
// side, whole pixels.
std::uint32_t area_edge_px(double fraction, std::uint32_t side);

// The OCR stage on a cut-out: the words read (ocr::read_area_text_opt; a recogniser error ends it), written to
// `debug` as "[ocr] words: [...]" when given, then the centred column kept when the area asks for centred text only,
// and the text made of them.
struct OcrStage {
  std::vector<ocr::OcrWord> words;
  std::string text;
};
ToolResult<OcrStage> test_image_ocr(const ocr::OcrEngines& engines, const ocr::RgbaPicture& crop,
                                                const config::Area& area, std::uint32_t frame_width,
                                                const ToolOutput* debug = nullptr);

// The icon lines: for each icon entry ("<size ratio>|<picture>", counted from 1) "icon {n}: {ratio} x the text
// height" ("?" for an entry without "|"); a picture given as "data:image/png;base64,..." is decoded and written to
// "<picture stem>_icon<n>.png" in `dir`. Bad Base64 or a failed write ends it with the error.
ToolStatus write_icons(const std::vector<std::string>& icons, const std::filesystem::path& picture,
                       const std::filesystem::path& dir, const ToolOutput& io);

// Speaker parts with their brightness: [("text", 0.87), ...].
std::string speaker_parts_text(const std::vector<ocr::SpeakerSegment>& parts);

// Highlighted phrases with their ink colours: [("phrase", #rrggbb), ...].
std::string phrases_text(const std::vector<std::pair<std::string, std::string>>& phrases);

}  // namespace app
