/*
 * Decodes one picture into a captured frame, puts it through the snapshot translation and prints
 * the blocks that come back. The context given to that translation only borrows the settings,
 * services and memory held by the ToolTranslation, so that object has to outlive the call. A step
 * that fails returns its error at once. The JSON record is written last, so the printed result
 * stands even when the write fails.
 */
#include "tools/snapshot_tool.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "shared/captured_frame.h"
#include "snapshot/result_json.h"
#include "snapshot/snapshot.h"
#include "tools/frames.h"
#include "tools/setup.h"
#include "tools/translation.h"

namespace app {
namespace {

// Three decimals keep the block rectangles short: 0.12345 prints as 0.123.
std::string fraction(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

}  // namespace

ToolStatus tool_test_snapshot(const std::filesystem::path& picture, const Args& args, const ToolOutput& io) {
  auto loaded = load_picture(picture);
  if (!loaded) return std::move(loaded).error();
  capture::CapturedFrame frame;
  frame.w = loaded->width;
  frame.h = loaded->height;
  frame.pixels = std::move(loaded->rgba);

  config::Config settings = load_tool_settings();
  // The override must come before the settings are moved into the translation, since the context
  // below points at the settings held there.
  if (auto service = arg_value(args, "--service")) settings.snap_service = *service;
  auto translation = tool_translation(std::move(settings));
  if (!translation) return std::move(translation).error();
  ToolTranslation& t = **translation;

  snapshot::SnapshotContext context;
  context.settings = &t.settings;
  context.services = t.context.get();
  context.lookup = [&t](std::string_view text) {
    return snapshot_tool_lookup(t.memory, t.settings.target_lang, text);
  };
  // The engines are made when the snapshot code calls this, and a failure to make them goes back
  // as the callback's own result.
  context.recognisers = []() -> base::Result<std::shared_ptr<const ocr::OcrEngines>> {
    auto made = system_recognizers();
    if (!made) return std::move(made).error();
    return std::make_shared<const ocr::OcrEngines>(std::move(made).value());
  };
  auto result = snapshot::translate_picture(frame, {}, context, "test");
  if (!result) return std::move(result).error();

  std::string summary = std::to_string(result->blocks.size()) + " block(s), " + std::to_string(result->ms) +
                        " ms, service " + result->service;
  // Blocks read but left out: the local service keeps only the memory's reviewed lines.
  if (result->blocks_read > result->blocks.size()) {
    // The condition above also keeps this unsigned subtraction from wrapping: 7 read and 5 kept
    // gives "(7 read; 2 not ...".
    summary += " (" + std::to_string(result->blocks_read) + " read; " +
               std::to_string(result->blocks_read - result->blocks.size()) +
               (result->service == "local" ? " not among the translation memory's reviewed lines)"
                                           : " not translated by the service)");
  }
  io.line(summary);
  for (const snapshot::SnapshotBlock& b : result->blocks) {
    io.line("[" + fraction(b.rect[0]) + " " + fraction(b.rect[1]) + " " + fraction(b.rect[2]) + " " +
            fraction(b.rect[3]) + "] " + std::to_string(b.lines) + " line(s) " + b.align + " fg " + b.fg + " bg " +
            b.bg + " | " + b.en + " -> " + joined_texts(b.segs));
  }
  if (auto file = arg_value(args, "--json")) {
    if (auto w = write_file(*file, snapshot::result_to_json(*result)); !w) {
      return ToolError("could not write " + *file, w.error());
    }
  }
  return {};
}

}  // namespace app
