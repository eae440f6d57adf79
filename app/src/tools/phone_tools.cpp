/*
 * Replays a folder of frames through the phone and chat readers and prints what they find. Both
 * tools set up the recognisers, list the frames and make one PhonePassReaders before the loop, so
 * what it carries passes from picture to picture in sorted order. With --whole the phone tool
 * reads the screen as one conversation; otherwise it finds the phone body and prints its pieces. A
 * frame without a phone or bubble gets one line and the run goes on, while a picture that fails to
 * load ends the run with its error.
 */
#include <chrono>
#include <cstdio>

#include "engine/phone_step.h"
#include "ocr/engines.h"
#include "ocr/prepare.h"
#include "ocr/text_tests.h"
#include "text/text.h"
#include "tools/frames.h"
#include "tools/phone_tools.h"
#include "tools/read_lines.h"
#include "tools/setup.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

std::string ms_since(Clock::time_point start) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string rect_of(const engine::PixelRect& r) { return rect_text(r.x, r.y, r.w, r.h); }

std::string colour_of(const engine::Rgb& c) {
  return "[" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + "]";
}

// A box placed relative to the piece, printed in frame pixels.
std::string piece_box(const engine::PhonePiece& piece, const engine::PieceBox& b) {
  // The sums are made in 64 bits so they cannot wrap at 32 bits. A piece at (100, 200) with a box
  // at (5, 8) prints (105, 208).
  const std::int64_t x = std::int64_t(piece.rect.x) + b.x, y = std::int64_t(piece.rect.y) + b.y;
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(b.w) + ", " + std::to_string(b.h) +
         ")";
}

// The text left-aligned in `width` characters.
std::string pad(const std::string& s, std::size_t width) {
  // Counts characters, not bytes, so names with accents or other multi-byte letters still line up.
  // The comparison below keeps the unsigned subtraction from wrapping; longer text is returned
  // uncut.
  const std::size_t n = text::char_count(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}

// One line per piece: the rectangle, text and colours are printed for every piece, and the
// optional parts leave no trace when absent, so a missing word such as BADGE means the reader
// found none.
std::string piece_line(const engine::PhonePiece& p) {
  std::string line = "   ";
  if (p.title) line += "TITLE ";
  line += rect_of(p.rect) + " " + text::quote(p.text);
  if (p.name) line += " (name " + text::quote(*p.name) + ")";
  line += " bg " + colour_of(p.bg) + " fg " + colour_of(p.fg);
  if (p.label) line += " LABEL";
  if (p.end) line += " END";
  if (p.edge) line += " EDGE " + colour_of(*p.edge);
  if (p.avatar) {
    // The avatar's square is printed as a circle, centre then radius. With the piece at x 100, the
    // avatar at 5 and a side of 41, r is 20 and the centre's x is 125.
    const std::int64_t r = p.avatar->side / 2;
    line += " AVATAR (" + std::to_string(std::int64_t(p.rect.x) + p.avatar->x + r) + ", " +
            std::to_string(std::int64_t(p.rect.y) + p.avatar->y + r) + ", " + std::to_string(r) + ")";
  }
  if (p.preview) line += " PREVIEW " + piece_box(p, *p.preview);
  if (p.badge) line += " BADGE " + piece_box(p, *p.badge);
  if (!p.emoji.empty()) {
    std::string list = "[";
    for (std::size_t i = 0; i < p.emoji.size(); ++i) list += (i > 0 ? ", " : "") + rect_of(p.emoji[i]);
    line += " EMOJI " + list + "]";
  }
  return line;
}

}  // namespace

ToolStatus tool_read_phone(const Args& args, const std::filesystem::path& folder, const ToolOutput& io) {
  auto engines = tool_recognizers(args, io);
  if (!engines) return std::move(engines).error();
  auto frames = collect_frame_pictures(folder);
  if (!frames) return std::move(frames).error();
  const bool whole = has_arg(args, "--whole");
  const auto started = Clock::now();
  auto step_readers = engine::phone_step_readers();
  // Made once, outside the loop, because pieces are kept from frame to frame; a new one per frame
  // would lose them. step_readers is not moved from, as the --whole path calls it directly.
  engine::PhonePassReaders readers(step_readers);

  for (const auto& path : *frames) {
    const std::string name = frame_name(path);
    // The readers get the recorded time rather than the replay's own pace: "a_1500ms.png" is 1.5
    // seconds after started however long the frames before it took. A name without a readable time
    // counts as started itself.
    const auto at = started + std::chrono::milliseconds(frame_time_ms(name, true));
    auto loaded = load_picture(path);
    if (!loaded) return std::move(loaded).error();
    const ocr::RgbaPicture& picture = *loaded;
    const engine::Pixels px{picture.rgba, picture.width, picture.height};
    const auto start = Clock::now();

    if (whole) {
      capture::CapturedFrame frame;
      frame.pixels = picture.rgba;
      frame.w = picture.width;
      frame.h = picture.height;
      const auto phone = step_readers->find_phone(frame);
      // The screen is looked for only inside a phone that was found, so the one test below covers
      // both misses.
      const auto screen = phone ? step_readers->locate_screen(frame, *phone) : std::nullopt;
      if (!screen) {
        io.line(name + ": no phone (" + ms_since(start) + " ms)");
        continue;
      }
      const std::string found_ms = ms_since(start);
      const auto read_start = Clock::now();
      const ocr::Recognizer& recognizer = *ocr::pick_recognizer(*engines).recognizer;
      const ocr::RgbaPicture cut{screen->pixels, screen->width, screen->height};
      auto lines = ocr::recognize_lines_prepared(recognizer, cut, ocr::PrepMode::Brightest);
      // A recogniser failure ends the whole run here, unlike a frame with no phone, which is only
      // reported.
      if (!lines) return tool_error(lines.error());
      const phone_read::ChatReading reading = step_readers->read_phone(std::move(*lines), *screen);
      io.line(name + ": found in " + found_ms + " ms, read in " + ms_since(read_start) + " ms | title " +
              text::quote(reading.title));
      for (const auto& item : reading.items) {
        std::string parts;
        // An emoji that was seen but not named still shows, as "[?]".
        for (const auto& e : item.emojis) parts += e.name ? *e.name : "[?]";
        io.line("   " + pad(item.kind, 5) + " " + pad(item.from, 8) + " " + pad(item.color, 7) + " | " + item.text +
                (parts.empty() ? "" : "  " + parts));
      }
      continue;
    }

    std::optional<engine::PixelRect> phone = readers.find_phone_body(px);
    if (!phone) {
      // Second try with other scan settings when the body is not found. Its result is accepted
      // only if the frame's text boxes also yield a first piece; otherwise the frame counts as
      // having no phone.
      const auto dim = readers.scan_phone(px, 175, false, false, 30);
      if (dim && readers.first_piece(readers.phone_text_boxes(&*engines, px))) phone = dim;
    }
    if (!phone) {
      io.line(name + ": no phone (" + ms_since(start) + " ms)");
      continue;
    }
    const auto parts = readers.find_phone_quad(&*engines, px, *phone);
    // Runs on each frame with a phone, even when no quad was found: the reader then gets an empty
    // list together with the frame's time. Frames without a phone never get this far.
    const std::vector<engine::PhonePiece> pieces =
        readers.read_phone_pieces(parts ? parts->first_pieces : std::vector<engine::PhonePiece>(), *phone, at);
    // The time is taken after the pieces are read, so it covers finding and reading, but not the
    // background and button lines below.
    io.line(name + ": phone " + rect_of(*phone) + " (" + ms_since(start) + " ms)");
    // The rows for the background colour span the whole phone unless a lit part is known. A lit
    // part at y 300 with height 400 narrows them to 300 and 700.
    std::uint32_t top = phone->y, bottom = phone->y + phone->h;
    if (parts && parts->lit) top = parts->lit->y, bottom = parts->lit->y + parts->lit->h;
    io.line("   screen bg " + colour_of(readers.phone_in_frame(px, *phone, top, bottom)));
    for (const auto& box : readers.phone_text_boxes(&*engines, px)) {
      const auto beside = readers.scan_beside_phone(px, box);
      io.line("   BUTTON " + rect_of(box.rect) + " " + text::quote(box.text) + " icon " +
              (beside ? "Some(" + rect_of(*beside) + ")" : std::string("None")));
    }
    for (const auto& piece : pieces) io.line(piece_line(piece));
  }
  return {};
}

// Three lines joined by line breaks with none at the end, because the line writer adds the last
// one. A missing name or box prints None, so the layout stays the same for each chat.
std::string chat_block_text(const engine::ChatReading& chat) {
  const auto opt_rect = [](const std::optional<engine::PixelRect>& r) {
    return r ? "Some(" + rect_of(*r) + ")" : std::string("None");
  };
  std::string emoji = "[";
  for (std::size_t i = 0; i < chat.emoji.size(); ++i) emoji += (i > 0 ? ", " : "") + rect_of(chat.emoji[i]);
  emoji += "]";
  return "   name " + (chat.name ? "Some(" + text::quote(*chat.name) + ")" : std::string("None")) + " message " +
         text::quote(chat.text) + (ocr::ends_with_ellipsis(chat.text) ? " CUT" : "") + "\n" + "   avatar " +
         opt_rect(chat.avatar) + " badge " + opt_rect(chat.badge) + " bg " + colour_of(chat.bg) + " fg " +
         colour_of(chat.fg) + " name fg " + colour_of(chat.name_fg) + "\n" + "   emoji " + emoji;
}

ToolStatus tool_read_chat(const std::filesystem::path& folder, const ToolOutput& io) {
  auto engines = system_recognizers();
  if (!engines) return std::move(engines).error();
  auto frames = collect_frame_pictures(folder);
  if (!frames) return std::move(frames).error();
  // One object for the whole folder, so that anything the readers remember carries over to the
  // next frame.
  engine::PhonePassReaders readers(engine::phone_step_readers());
  for (const auto& path : *frames) {
    auto loaded = load_picture(path);
    if (!loaded) return std::move(loaded).error();
    const ocr::RgbaPicture& picture = *loaded;
    const engine::Pixels px{picture.rgba, picture.width, picture.height};
    const std::string name = frame_name(path);
    const auto start = Clock::now();
    const auto panel = readers.find_chat_panel(px);
    if (!panel) {
      io.line(name + ": no bubble (" + ms_since(start) + " ms)");
      continue;
    }
    const std::string find_ms = ms_since(start);
    const auto read_start = Clock::now();
    const auto chat = readers.read_chat(&*engines, px, *panel);
    if (!chat) {
      // This is the full time since the search began. The line for a successful read splits it
      // into finding plus reading.
      io.line(name + ": bubble " + rect_of(*panel) + ", no text read (" + ms_since(start) + " ms)");
      continue;
    }
    io.line(name + ": bubble " + rect_of(*panel) + " (" + find_ms + " + " + ms_since(read_start) + " ms)\n" +
            chat_block_text(*chat));
  }
  return {};
}

}  // namespace app
