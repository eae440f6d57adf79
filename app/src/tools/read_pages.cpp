/*
 * Runs a pages script over a folder of frame PNGs and prints which pages are on screen and what
 * was read from them. The game and language are settled first, then the script is loaded and given
 * the word store, and only then are the frames walked. On each frame each page is first tested for
 * presence, and only a page that is present is read, with the result of that test passed on.
 * Counters gathered over the loop make the closing line.
 */
#include "tools/read_pages.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "config/access.h"
#include "config/folders.h"
#include "json/writer.h"
#include "pagescript/calls.h"
#include "pagescript/sources.h"
#include "screens/layout_json.h"
#include "screens/word_store.h"
#include "shared/captured_frame.h"
#include "text/text.h"
#include "tools/frames.h"
#include "tools/setup.h"
#include "tools/video.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

ToolResult<std::string> read_text_file(const std::filesystem::path& path) {
  if (auto readable = check_input_file(path); !readable) return std::move(readable).error();
  std::ifstream in(path, std::ios::binary);
  if (!in) return ToolError("could not read " + path.string(), "no such file or not readable");
  std::ostringstream s;
  s << in.rdbuf();
  // Reaching the end is no error, so only the bad bit is tested. An empty file gives an empty
  // text: copying nothing sets the fail bit of s, not of in.
  if (in.bad()) return ToolError("could not read " + path.string());
  return s.str();
}

std::string three_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

}  // namespace

// Collects a phrase for each part the layout has and joins them, so absent parts leave no stray
// separators. A title counts only when its w is above 0.
std::string layout_summary(const screens::ScreenLayout& layout) {
  std::vector<std::string> parts;
  if (layout.title.w > 0) parts.push_back("title at " + three_decimals(layout.title.x) + "," + three_decimals(layout.title.y));
  if (!layout.reason_en.empty()) parts.push_back("reason " + text::quote(layout.reason_en));
  if (!layout.buttons.empty()) {
    std::vector<std::string> en;
    for (const auto& b : layout.buttons) en.push_back(b.en);
    parts.push_back("buttons " + text_list(en));
  }
  if (!layout.labels.empty()) {
    std::vector<std::string> en;
    for (const auto& l : layout.labels) en.push_back(l.en);
    parts.push_back("labels " + text_list(en));
  }
  if (layout.player) parts.push_back("player " + text_list(layout.player->en));
  if (!layout.menu.empty()) {
    constexpr std::size_t kShown = 12;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < layout.menu.size() && i < kShown; ++i) texts.push_back(layout.menu[i].en);
    // The count is the full number while the list stops at 12: a menu of 15 prints "15 text
    // box(es)", 12 texts and the ellipsis.
    parts.push_back(std::to_string(layout.menu.size()) + " text box(es) " + text_list(texts) +
                    (layout.menu.size() > kShown ? " …" : ""));
  }
  if (parts.empty()) return "an empty page";
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? " · " : "") + parts[i];
  return out;
}

ToolStatus tool_read_pages(const Args& args, const std::filesystem::path& folder, bool full, const ToolOutput& io) {
  auto engines = tool_recognizers(args, io);
  if (!engines) return std::move(engines).error();

  auto game = arg_value(args, "--game");
  auto lang = arg_value(args, "--lang");
  // Options on the command line win, and the settings are loaded only if at least one of the two
  // is missing.
  if (!game || !lang) {
    const config::Config settings = load_tool_settings();
    if (!game) game = config::active_game(settings);
    if (!lang) lang = settings.target_lang;
  }
  // Shared with the scripts further down, with the key already selected by the time they get it.
  auto words = std::make_shared<screens::ScreenWords>();
  words->select_words_key(*game, *lang);

  std::optional<pagescript::PageScripts> scripts;
  std::string label;
  if (const auto file = arg_value(args, "--script")) {
    auto source = read_text_file(*file);
    if (!source) return std::move(source).error();
    auto made = pagescript::new_runtime(*source);
    if (!made) return std::move(made).error();
    scripts.emplace(std::move(made).value());
    // The version comes from the file as it stands now, read a second time.
    auto again = read_text_file(*file);
    if (!again) return std::move(again).error();
    label = *file + ", version " + std::to_string(pagescript::script_version(*again));
  } else {
    // Without a data folder the lookup falls back to one below the current directory.
    const auto data = config::data_dir().value_or(std::filesystem::path(".") / "com.tesmir.pc");
    scripts = pagescript::load_script(*game, data);
    if (!scripts) return ToolError("no pages script for " + *game + ": give one with --script");
    label = scripts->source;
  }
  // Must come before the frame loop, where the page calls work on scripts.
  scripts->words = words;

  std::string ids;
  for (std::size_t i = 0; i < scripts->pages.size(); ++i) ids += (i > 0 ? ", " : "") + scripts->pages[i].id;
  io.line("script: " + label + " · pages: " + ids);
  for (const auto& o : scripts->options)
    io.line("switch: " + o.id + " (" + json::to_string(o.name) + "), on by default: " + bool_text(o.on));

  auto frames = collect_frame_pngs(folder);
  if (!frames) return std::move(frames).error();
  // Only the presence of the variable counts, so even an empty value turns the timing lines on.
  // They go to the diagnostics stream and leave the results unmixed.
  const bool timing = std::getenv("QUORVEL_TIMING") != nullptr;
  std::uint64_t frame_count = 0, pages_on_screen = 0, recognised = 0;
  for (const auto& path : *frames) {
    auto picture = load_picture(path);
    if (!picture) continue;  // a frame that does not decode is passed over
    // Counts decoded frames only and also numbers them, so the first good frame has seq 1 and a
    // skipped file leaves no gap.
    ++frame_count;
    const std::string name = frame_name(path);
    capture::CapturedFrame frame;
    frame.w = picture->width;
    frame.h = picture->height;
    frame.pixels = std::move(picture->rgba);
    frame.seq = frame_count;
    bool any = false;
    for (const auto& page : scripts->pages) {
      const auto start = Clock::now();
      const auto present = pagescript::page_present(*scripts, page.id, frame, &*engines);
      if (timing) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        io.diag("[timing] " + name + " " + page.id + " present " + std::to_string(us) + " µs");
      }
      if (!present) continue;
      any = true;
      const auto layout = pagescript::read_page(*scripts, page.id, frame, *engines, *present);
      // Counts pages, not frames: two pages present on each of 10 frames give 20. A page whose
      // read finds nothing is counted too.
      ++pages_on_screen;
      const std::string ms =
          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
      if (!layout) {
        io.line(name + " " + page.id + ": on screen, but read() found nothing (" + ms + " ms)");
      } else if (full) {
        io.line(name + " " + page.id + " (" + ms + " ms): " + json::to_pretty_string(screens::layout_to_value(*layout)));
      } else {
        io.line(name + " " + page.id + " (" + ms + " ms): " + layout_summary(*layout));
      }
    }
    // Checked once per frame whether or not a page was present, so this total can differ from the
    // frames that showed a page.
    if (pagescript::has_recognizer(*scripts, frame, *engines)) ++recognised;
    if (!any) io.line(name + ": no page");
  }
  io.line(std::to_string(frame_count) + " frames, " + std::to_string(pages_on_screen) + " pages on screen, the game recognised on " +
          std::to_string(recognised));
  return {};
}

}  // namespace app
