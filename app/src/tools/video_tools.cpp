/*
 * Reads text from video frames and prints one JSON row per line, either for each area with text or
 * for each frame asked for by time. ffprobe gives the frame size, FrameReader fills one reused
 * RGBA buffer, and a frame's time is worked out from its index, so each decoded frame must be
 * counted even when it is not used. Each enabled area is cut out and recognised by the same
 * helper, then examined for icons, ink colours and speakers. The second tool also finds the game's
 * panel, translates the text and saves the frame as a JPEG.
 */
#include "tools/video_tools.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "engine/jobs.h"
#include "game_icons/picture_codec.h"
#include "json/value.h"
#include "json/writer.h"
#include "memory/segments.h"
#include "memory/store.h"
#include "ocr/block_icons.h"
#include "ocr/blocks.h"
#include "ocr/ink.h"
#include "ocr/line_text.h"
#include "ocr/multipass.h"
#include "ocr/orderings.h"
#include "ocr/speakers.h"
#include "ocr/text_bands.h"
#include "text/text.h"
#include "tools/args.h"
#include "tools/frames.h"
#include "tools/setup.h"
#include "tools/speaker_report.h"
#include "tools/test_image.h"
#include "tools/translation.h"
#include "tools/video.h"

namespace app {
namespace {

// Two decimals, by way of hundredths: 0.876 becomes 87.6, then 88, then 0.88.
double round2(double v) { return std::round(v * 100.0) / 100.0; }

// One area of a frame read as both video tools read it: cut out, its words (the centred column when the area asks
// for it) and their text. None when the area cuts to nothing or holds no text.
struct AreaRead {
  ocr::RgbaPicture crop;
  std::vector<ocr::OcrWord> words;
  std::string text;
  // The recogniser's confirmed flag; tool_translate_frames drops unconfirmed text outside the
  // "subtitles" area.
  bool sure = false;
  std::uint32_t left = 0;  // the cut-out's corner in frame pixels
  std::uint32_t top = 0;
};

// The two layers of the result differ: an error means the recogniser failed and ends the caller's
// run, while a success holding nothing means this area is skipped for this frame.
ToolResult<std::optional<AreaRead>> read_area(const ocr::OcrEngines& engines, const std::vector<std::uint8_t>& frame,
                                              std::uint32_t w, std::uint32_t h, const config::Area& area) {
  auto crop = ocr::crop_area(frame.data(), frame.size(), w, h, area.x, area.y, area.w, area.h);
  if (!crop) return std::optional<AreaRead>();
  auto read = ocr::read_area_text(engines, *crop);
  if (!read.ok()) return tool_error(read.error());
  AreaRead r;
  // Taken before the next line moves the value out of the result.
  r.sure = read.value().confirmed;
  r.words = std::move(read).value().words;
  r.left = area_edge_px(area.x, w);
  r.top = area_edge_px(area.y, h);
  // The words are placed relative to the cut-out, so the grouping needs its left edge and the full
  // frame width to judge what is centred.
  if (area.centered_only) r.words = ocr::group_words_into_blocks(r.words, r.left, static_cast<double>(w));
  r.text = ocr::words_to_text(r.words);
  // Tested after the centring, so an area holding only off-centre words counts as empty too.
  if (r.text.empty()) return std::optional<AreaRead>();
  r.crop = std::move(*crop);
  return std::optional<AreaRead>(std::move(r));
}

ToolError write_error(int err) {
  return ToolError("could not write to standard output", std::error_code(err, std::generic_category()).message());
}

// Writes the row and a line break and flushes, standard output held locked meanwhile.
ToolStatus write_row(std::FILE* out, const json::Value& row) {
  const std::string line = json::to_string(row) + "\n";
  ::flockfile(out);
  // The flush makes a failed write show up at this row and lets a program on the other end of a
  // pipe have the row at once. errno is saved next, before unlocking could change it.
  const bool ok = std::fwrite(line.data(), 1, line.size(), out) == line.size() && std::fflush(out) == 0;
  const int err = errno;
  ::funlockfile(out);
  if (!ok) return write_error(err);
  return {};
}

json::Value pair_value(json::Value a, json::Value b) {
  json::Value v = json::Value::array();
  v.push_back(std::move(a));
  v.push_back(std::move(b));
  return v;
}

// A rectangle of the cut-out as [x, y, w, h] in fractions of the frame.
json::Value frame_fractions(const ocr::PixelRect& r, const AreaRead& a, std::uint32_t w, std::uint32_t h) {
  // Positions get the cut-out's corner added, sizes do not. In a frame 1920 wide, a corner at 100
  // with x 92 gives 192 / 1920 = 0.1, and a width of 480 gives 0.25.
  json::Value v = json::Value::array();
  v.push_back(json::Value((static_cast<double>(a.left) + r.x) / w));
  v.push_back(json::Value((static_cast<double>(a.top) + r.y) / h));
  v.push_back(json::Value(static_cast<double>(r.w) / w));
  v.push_back(json::Value(static_cast<double>(r.h) / h));
  return v;
}

// Without words there is no median to take, so a height of 20 pixels is used.
std::uint32_t text_height(const std::vector<ocr::OcrWord>& words) {
  return words.empty() ? 20 : ocr::median_height(words);
}

}  // namespace

std::vector<config::Area> enabled_areas(const config::Config& settings) {
  std::vector<config::Area> out;
  for (const config::Area& a : settings.areas) {
    if (a.enabled) out.push_back(a);
  }
  return out;
}

// An error in one area ends the call and discards the rows already gathered for this frame. Areas
// without text leave no row, so the result can be empty.
ToolResult<std::vector<json::Value>> read_video_rows(const ocr::OcrEngines& engines,
                                                    const std::vector<std::uint8_t>& frame, std::uint32_t w,
                                                    std::uint32_t h, const std::vector<config::Area>& areas,
                                                    double t) {
  std::vector<json::Value> rows;
  for (const config::Area& area : areas) {
    auto read = read_area(engines, frame, w, h, area);
    if (!read) return std::move(read).error();
    if (!*read) continue;
    const AreaRead& a = **read;
    const ocr::BlockRead block = ocr::read_block_with_icons(a.crop, a.words);
    json::Value phrases = json::Value::array();
    for (auto& [phrase, colour] : ocr::analyse_ink(a.crop, a.words)) {
      phrases.push_back(pair_value(json::Value(phrase), json::Value(colour)));
    }
    json::Value parts = json::Value::array();
    // Speakers are split only for centred text without icons; otherwise the row still has its
    // "parts" key, with an empty list.
    if (block.icons.empty() && area.centered_only) {
      for (const ocr::SpeakerSegment& p : ocr::split_speakers(a.crop, a.words)) {
        parts.push_back(pair_value(json::Value(p.text), json::Value(round2(p.brightness))));
      }
    }
    json::Value row = json::Value::object();
    row["area"] = json::Value(area.id);
    // The middle of the text block as a fraction of the frame width, or null without a block. With
    // w 1920, area.x 0.25, block x 100 and width 400 it is (200 + 100 + 480) / 1920 = 0.40625.
    row["cx"] = block.rect ? json::Value((block.rect->w * 0.5 + block.rect->x + area.x * w) / w) : json::Value();
    row["en"] = json::Value(block.icons.empty() ? a.text : block.text);
    row["icons"] = json::Value::u64(block.icons.size());
    row["parts"] = std::move(parts);
    row["phrases"] = std::move(phrases);
    row["sure"] = json::Value(a.sure);
    row["t"] = json::Value(round2(t));
    rows.push_back(std::move(row));
  }
  return rows;
}

ToolResult<ReadVideoOptions> read_video_options(const Args& args, std::size_t at) {
  ReadVideoOptions o;
  bool fps_seen = false, from_seen = false, to_seen = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // `at` is the index of the option that names the video; its value is skipped along with it,
    // and argument 0 is not looked at.
    if (i == at) {
      ++i;  // the video
      continue;
    }
    const std::string& a = args[i];
    if (a != "--fps" && a != "--from" && a != "--to") {
      // A lone "-" is reported as an unexpected argument, not as an option.
      const bool option = a.size() > 1 && a[0] == '-';
      return ToolError(std::string(option ? "unknown option" : "unexpected argument") + " \"" + a +
                       "\" (quorvel --help lists what --read-video takes)");
    }
    if (i + 1 >= args.size()) return ToolError(a + " needs a value");
    const std::string& text = args[++i];
    const std::optional<double> v = parse_number(text);
    const bool fps = a == "--fps";
    // The rate must be above 0 because frame times are divided by it; the two times may be 0.
    // Infinity and NaN are refused for all three.
    if (!v || !std::isfinite(*v) || (fps ? *v <= 0 : *v < 0)) {
      return ToolError(a + (fps ? " takes a number of frames a second above 0" : " takes a time in seconds from 0 on") +
                       ", not \"" + text + "\"");
    }
    bool& seen = fps ? fps_seen : a == "--from" ? from_seen : to_seen;
    // The first value of a repeated option wins, but later ones are still checked: "--fps 2 --fps
    // 5" gives 2, while "--fps 2 --fps 0" is an error.
    if (seen) continue;
    seen = true;
    (fps ? o.fps : a == "--from" ? o.from : o.to) = *v;
  }
  // ffmpeg_args leaves out the length when the end is not after the start, so "--from 30 --to 20"
  // would read on to the end of the video if it were let through.
  if (o.to > 0 && o.to <= o.from) {
    return ToolError("--to " + shortest_number(o.to) + " must come after --from " + shortest_number(o.from) +
                     " (--to 0 reads to the end)");
  }
  return o;
}

ToolStatus tool_read_video(const std::filesystem::path& video, double fps, double from, double to,
                           const ToolOutput& io) {
  const std::vector<config::Area> areas = enabled_areas(load_tool_settings());
  if (areas.empty()) return ToolError("no area is on in the settings, so nothing would be read; turn one on first");
  auto size = probe_video_size(video);
  if (!size) return std::move(size).error();
  const auto [w, h] = *size;
  FrameReader reader;
  // From here on a return can leave ffmpeg running; the reader's destructor then kills it and
  // collects the child.
  if (auto started = reader.start(ffmpeg_args(video.string(), fps, from, to)); !started) return started;
  auto engines = system_recognizers();
  if (!engines) return std::move(engines).error();

  // Four bytes a pixel, widened before multiplying so the product is not cut to 32 bits.
  // probe_video_size has already refused empty and oversized frames, and next() relies on the
  // buffer being exactly one frame long.
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 4);
  std::uint64_t frames = 0;
  bool any_row = false;
  while (reader.next(frame)) {
    // Worked out before the count goes up, so the first frame is at `from`: at 2 frames a second
    // from 10 s, the fourth frame is 3 / 2 + 10 = 11.5.
    const double t = static_cast<double>(frames) / fps + from;
    ++frames;
    // The minutes are the position in the video, not the time spent: at 2 frames a second from 0,
    // frame 600 is at 299.5 s and is shown as 5 min.
    if (frames % 600 == 0) {
      char minutes[64];
      std::snprintf(minutes, sizeof minutes, "%.0f", t / 60.0);
      io.diag(std::string("read-video: ") + minutes + " min");
      if (std::fflush(io.out) != 0) return write_error(errno);
    }
    auto rows = read_video_rows(*engines, frame, w, h, areas, t);
    if (!rows) return std::move(rows).error();
    for (const json::Value& row : *rows) {
      if (auto written = write_row(io.out, row); !written) return written;
      any_row = true;
    }
  }
  // Asked before the test for no frames, so that ffmpeg's own complaint is told in preference to
  // the general message.
  if (auto ended = reader.finish(frames, video); !ended) return ended;
  if (frames == 0) {
    if (from > 0) return ToolError("no frames from " + shortest_number(from) + " s on: the video ends before that");
    return ToolError("no frames in " + video.string());
  }
  std::string done = "read-video: " + std::to_string(frames) + " frames";
  if (!any_row) {
    std::string names;
    for (const config::Area& a : areas) names += (names.empty() ? "" : ", ") + a.id;
    done += "; no text in the areas read (" + names + ")";
  }
  io.diag(done);
  return {};
}

// Lines that are not a finite number from 0 on are skipped without a message. The sorting is
// required by WantedWalk, which only moves forward; repeated times may stay.
std::vector<double> wanted_times(std::string_view file_text) {
  std::vector<double> out;
  for (std::string_view line : memory::split_lines(file_text)) {
    const auto v = parse_number(text::trim(line));
    if (v && std::isfinite(*v) && *v >= 0) out.push_back(*v);
  }
  ocr::sort_f64_total(out);
  return out;
}

// Expects sorted times and calls with rising `t`. Times more than 0.01 s behind are passed over,
// and all those matching `t` are used up together. With 1.0, 1.0, 1.3 and 2.0 wanted, the frame at
// 1.0 serves both first entries, the one at 1.5 passes over 1.3 and returns false, and the one at
// 2.0 serves the last.
bool WantedWalk::serves(double t) {
  while (next_ < times_.size() && times_[next_] < t - 0.01) ++next_;
  if (next_ >= times_.size() || std::abs(t - times_[next_]) > 0.01) return false;
  while (next_ < times_.size() && times_[next_] <= t + 0.01) ++next_;
  return true;
}

// Rounded down to a half second, the step between the frames read: 12.7 starts at 12.5.
double first_frame_time(const std::vector<double>& times) {
  return times.empty() ? 0.0 : std::floor(times.front() / 0.5) * 0.5;
}

ToolStatus tool_translate_frames(const std::filesystem::path& video, const std::filesystem::path& times_file,
                                 const std::filesystem::path& out_dir, const ToolOutput& io) {
  config::Config settings = load_tool_settings();
  const std::vector<config::Area> areas = enabled_areas(settings);
  // Opened once beforehand because this check gives the system's reason, while the read below only
  // tells that it failed.
  if (auto readable = check_input_file(times_file); !readable) return readable;
  const auto file_text = memory::read_file(times_file);
  if (!file_text) return ToolError("could not read " + times_file.string());
  const std::vector<double> times = wanted_times(*file_text);
  const double start = first_frame_time(times);
  WantedWalk walk(times);
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  if (ec) return ToolError("could not create " + out_dir.string(), ec.message());
  auto size = probe_video_size(video);
  if (!size) return std::move(size).error();
  const auto [w, h] = *size;
  FrameReader reader;
  // The rate of 2 belongs with the 0.5 s step used for `time` below and in first_frame_time;
  // change them together. The end of 0 is never after the start, so ffmpeg reads to the end.
  if (auto started = reader.start(ffmpeg_args(video.string(), 2, start, 0)); !started) return started;
  auto engines = system_recognizers();
  if (!engines) return std::move(engines).error();
  // The settings are moved away here; `areas` holds its own copies and stays usable.
  auto translation = tool_translation(std::move(settings));
  if (!translation) return std::move(translation).error();
  ToolTranslation& t = **translation;
  game_icons::JpegEncoder jpeg;

  std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 4);
  std::uint64_t served = 0;
  std::uint64_t n = 0;
  // done() is tested first, so no further frame is waited for after the last time is served.
  // Frames that are not wanted raise `n` as well, which keeps `time` right and gives finish() the
  // number of frames read.
  for (; !walk.done() && reader.next(frame); ++n) {
    const double time = static_cast<double>(n) * 0.5 + start;
    if (!walk.serves(time)) continue;
    json::Value results = json::Value::array();
    for (const config::Area& area : areas) {
      auto read = read_area(*engines, frame, w, h, area);
      if (!read) return std::move(read).error();
      if (!*read) continue;
      const AreaRead& a = **read;
      const bool subtitles = area.id == "subtitles";
      // Subtitles are kept even when unconfirmed and unknown. Any other area must be confirmed
      // and, below, have its text in the memory.
      if (!a.sure && !subtitles) continue;
      const ocr::BlockRead block = ocr::read_block_with_icons(a.crop, a.words);
      const std::string& en = block.icons.empty() ? a.text : block.text;
      if (!subtitles && !memory::contains(t.memory, en)) continue;
      if (area.centered_only && block.rect) {
        const double left = std::min((std::isnan(area.x) ? 0.0 : std::clamp(area.x, 0.0, 1.0)) * w, 4294967295.0);
        const double centre = (left + block.rect->x + block.rect->w / 2.0) / w;
        // The block's middle may lie at most 4% of the frame width from the centre. With w 1920,
        // left 480, block x 400 and width 200, it is 980 / 1920, about 0.51, and the area is kept.
        if (std::abs(centre - 0.5) > 0.04) continue;
      }
      const InkPhrases phrases = ocr::analyse_ink(a.crop, a.words);
      std::optional<ocr::PixelRect> panel;
      if (block.rect) panel = ocr::find_game_box(a.crop, *block.rect, text_height(a.words));
      // The panel is looked for in any area with a block, but its absence drops only areas that
      // require one.
      if (area.needs_box && !panel) continue;

      std::vector<ocr::SpeakerSegment> parts;
      if (block.icons.empty() && area.centered_only) parts = ocr::split_speakers(a.crop, a.words);
      // With icons, the line is the block's text and its segments carry the icons; no speaker
      // parts are passed then.
      auto segments =
          block.icons.empty()
              ? report_read_line(t, a.text, {{a.text, std::nullopt}}, phrases, parts, nullptr)
              : report_read_line(t, block.text, engine::icon_segments(block.text, block.icons), phrases, {}, nullptr);
      if (!segments) return std::move(segments).error();

      json::Value result = json::Value::object();
      result["en"] = json::Value(en);
      // Null unless a panel was found and the area places its text under the original.
      result["game_box"] = panel && area.text_pos == "under_text" ? frame_fractions(*panel, a, w, h) : json::Value();
      result["id"] = json::Value(area.id);
      result["line_h"] = json::Value(static_cast<double>(text_height(a.words)) / h);
      result["segs"] = live::segments_json(*segments);
      result["text_box"] = block.rect ? frame_fractions(*block.rect, a, w, h) : json::Value();
      results.push_back(std::move(result));
    }

    char name[64];
    // Padded with zeros to seven characters, so names sort by time: 12.5 gives "00012.5.jpg".
    std::snprintf(name, sizeof name, "%07.1f.jpg", time);
    auto encoded = jpeg.encode(frame, w, h, 90);
    if (!encoded) return std::move(encoded).error();
    const std::string_view bytes(reinterpret_cast<const char*>(encoded->data()), encoded->size());
    // The picture is saved before its row is printed, so whoever reads the row can open the file.
    // A frame whose areas were all dropped still gets both, with an empty "areas" list.
    if (auto saved = write_file(out_dir / name, bytes); !saved) {
      return ToolError("could not write " + (out_dir / name).string(), saved.error());
    }
    json::Value row = json::Value::object();
    row["areas"] = std::move(results);
    row["file"] = json::Value(std::string(name));
    row["h"] = json::Value::u64(h);
    row["t"] = json::Value(time);
    row["w"] = json::Value::u64(w);
    if (auto written = write_row(io.out, row); !written) return written;
    ++served;
    if (served % 100 == 0) {
      io.diag("translate-frames: " + std::to_string(served) + "/" + std::to_string(walk.total()));
    }
  }
  // All times served: ffmpeg is ended, its exit code is of no interest. Else the video ended first, and a video of
  // which no frame could be decoded is an error.
  if (walk.done()) {
    reader.terminate();
  } else if (auto ended = reader.finish(n, video); !ended) {
    return ended;
  }
  io.diag("translate-frames: " + std::to_string(served) + " frames");
  return {};
}

}  // namespace app
