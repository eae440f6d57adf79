#include "tools/dispatch.h"

#include <initializer_list>

#include "tools/capture_tools.h"
#include "tools/phone_tools.h"
#include "tools/read_lines.h"
#include "tools/read_pages.h"
#include "tools/snapshot_tool.h"
#include "tools/source_tools.h"
#include "tools/test_image.h"
#include "tools/translate_tools.h"
#include "tools/video_tools.h"

namespace app {
namespace {

// Every developer tool: its flag, the positional values it needs, its command line and what it does. The command
// line is the usage line printed when the values are missing.
struct ToolLine {
  const char* flag;
  std::size_t values;
  const char* usage;
  const char* what;
};
constexpr ToolLine kTools[] = {
    {"--screen-copy", 2, "--screen-copy \"Window title\" out.png", "copy the window's part of the screen to a PNG"},
    {"--list-devices", 0, "--list-devices", "list the capture devices"},
    {"--grab-device", 2, "--grab-device \"Device name\" out.png", "save one frame of a capture device"},
    {"--translate", 0, "--translate <text>...", "translate each text with the settings' translator"},
    {"--grab-obs", 2, "--grab-obs \"OBS source name\" out.png", "save one frame of a stream-recording source"},
    {"--test-sound", 0, "--test-sound [input name]", "list the sound inputs and try one"},
    {"--find-picture", 1, "--find-picture \"Window title\"", "find the moving area of a window"},
    {"--grab", 2, "--grab \"Window title\" out.png", "save one frame of a window"},
    {"--test-recolor", 2, "--test-recolor <source text> <translation>", "colour a translation as its source"},
    {"--read-pages", 1,
     "--read-pages <frames folder> [--full] [--paddle [folder]] [--game <id>] [--lang <code>] [--script <file>]",
     "find the game's pages in saved frames"},
    {"--read-video", 1, "--read-video <video> [--fps <n>] [--from <s>] [--to <s>]",
     "read the enabled areas of a video, one JSON line each"},
    {"--translate-frames", 3, "--translate-frames <video> <times file> <out dir>",
     "read and translate a video at the listed times"},
    {"--test-snapshot", 1, "--test-snapshot <picture> [--service <name>] [--json <file>]",
     "translate a picture as a snapshot"},
    {"--read-chat", 1, "--read-chat <frames folder>", "read the chat panel of saved frames"},
    {"--read-phone", 1, "--read-phone <frames folder> [--paddle [folder]] [--whole]", "read the phone of saved frames"},
    {"--read-lines", 1, "--read-lines <frames folder> [--area <id>]", "read an area's lines in saved frames"},
    {"--test-image", 1, "--test-image <picture.png> [--area <id>]", "read an area of one picture"},
};

// The end of a tool: its error printed with `prefix` and the matching exit code, or 0.
int finish(const ToolStatus& status, const ToolOutput& io, const char* prefix, int error_code) {
  if (status) return 0;
  io.diag(prefix + status.error().text());
  return error_code;
}

}  // namespace

std::optional<int> run_developer_tool(const Args& args, const ToolOutput& io, const config::EnvReader& env) {
  // The flags are sought in a fixed order and the first that applies decides: first the capture, device, sound and
  // translation tools, then the folder, video, snapshot and area tools, the image test last. Each tool joins this
  // order at its place. A flag whose positional arguments are missing either ends the run with its usage line or
  // is passed over, as each tool says.

  // Whether the flag stands on the line with `n` values right after it; its position when it does.
  auto with_values = [&](std::string_view flag, std::size_t n) -> std::optional<std::size_t> {
    const auto at = find_arg(args, flag);
    if (at && *at + n < args.size()) return at;
    return std::nullopt;
  };
  // A flag present without its values ends the run with its usage line (exit 2).
  auto usage = [&](std::string_view flag, std::size_t n, const char* line) -> std::optional<int> {
    if (has_arg(args, flag) && !with_values(flag, n)) {
      if (line != nullptr) io.diag(line);
      return 2;
    }
    return std::nullopt;
  };

  // --screen-copy <title> <out>
  if (const auto at = with_values("--screen-copy", 2)) return tool_screen_copy(args[*at + 1], args[*at + 2], io);
  if (const auto code = usage("--screen-copy", 2, "usage: --screen-copy \"Window title\" out.png")) return code;
  // --list-devices
  if (has_arg(args, "--list-devices")) return tool_list_devices(io);
  // --grab-device <name> <out>
  if (const auto at = with_values("--grab-device", 2)) return tool_grab_device(args[*at + 1], args[*at + 2], io);
  if (const auto code = usage("--grab-device", 2, "usage: --grab-device \"Device name\" out.png")) return code;
  // --translate <text>...
  if (const auto at = find_arg(args, "--translate")) {
    return tool_translate(std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(*at) + 1, args.end()), io);
  }
  // --grab-obs <source> <out>
  if (const auto at = with_values("--grab-obs", 2)) return tool_grab_obs(args[*at + 1], args[*at + 2], io);
  if (const auto code = usage("--grab-obs", 2, "usage: --grab-obs \"OBS source name\" out.png")) return code;
  // --test-sound [input name]
  if (const auto at = find_arg(args, "--test-sound")) {
    return tool_test_sound(*at + 1 < args.size() ? std::optional<std::string>(args[*at + 1]) : std::nullopt, io);
  }
  // --find-picture <title>; without the title the search goes on
  if (const auto at = with_values("--find-picture", 1)) return tool_find_picture(args[*at + 1], io);
  // --grab <title> <out>
  if (const auto at = with_values("--grab", 2)) return tool_grab(args[*at + 1], args[*at + 2], io);
  if (const auto code = usage("--grab", 2, "usage: --grab \"Window title\" out.png")) return code;
  // --test-recolor <source> <translation>; fewer values print the usage and end with 0
  if (const auto at = with_values("--test-recolor", 2)) return tool_test_recolor(args[*at + 1], args[*at + 2], io);
  if (has_arg(args, "--test-recolor")) {
    io.diag("usage: --test-recolor <source text> <translation>");
    return 0;
  }
  // --read-pages <folder> [--full] [--paddle [folder]] [--game <id>] [--lang <code>] [--script <file>]
  if (const auto at = with_values("--read-pages", 1)) {
    return finish(tool_read_pages(args, args[*at + 1], has_arg(args, "--full"), io), io, "read-pages: ", 1);
  }
  // --read-video <video> [--fps <n>] [--from <s>] [--to <s>]
  if (const auto at = with_values("--read-video", 1)) {
    const auto o = read_video_options(args, *at);
    if (!o) {
      io.diag("read-video: " + o.error().text());
      return 2;
    }
    return finish(tool_read_video(args[*at + 1], o->fps, o->from, o->to, io), io, "read-video: ", 1);
  }
  // --translate-frames <video> <times> <outdir>
  if (const auto at = with_values("--translate-frames", 3)) {
    return finish(tool_translate_frames(args[*at + 1], args[*at + 2], args[*at + 3], io), io, "translate-frames: ", 1);
  }
  if (const auto code = usage("--translate-frames", 3, "usage: --translate-frames <video> <times file> <out dir>"))
    return code;
  // --test-snapshot <picture> [--service <name>] [--json <file>]
  if (const auto at = with_values("--test-snapshot", 1)) {
    return finish(tool_test_snapshot(args[*at + 1], args, io), io, "error: ", 1);
  }
  // --read-chat <folder>
  if (const auto at = with_values("--read-chat", 1)) return finish(tool_read_chat(args[*at + 1], io), io, "error: ", 1);
  // --read-phone <folder> [--paddle [folder]] [--whole]
  if (const auto at = with_values("--read-phone", 1)) {
    return finish(tool_read_phone(args, args[*at + 1], io), io, "error: ", 1);
  }
  // --read-lines <folder> [--area <id>]
  if (const auto at = with_values("--read-lines", 1)) {
    return finish(tool_read_lines(args[*at + 1], area_option(args), io), io, "error: ", 1);
  }

  // --test-image <picture> [--area <id>] [--region x,y,w,h]
  if (const auto at = find_arg(args, "--test-image")) {
    TestImageOptions o;
    o.area_id = area_option(args);
    if (*at + 1 >= args.size()) {
      io.diag("usage: --test-image <picture.png> [--area <id>]");
      return 2;
    }
    o.picture = args[*at + 1];
    if (const auto region = arg_value(args, "--region")) o.region = parse_region(*region);
    o.debug_words = env("QUORVEL_DEBUG") != nullptr;
    if (const char* dir = env("QUORVEL_ICON_DIR")) o.icon_dir = std::filesystem::path(dir);
    return finish(tool_test_image(o, io), io, "error: ", 1);
  }

  // No tool applied, and a tool's flag stands without its values (those the search passed over): its usage, not the
  // window.
  for (const ToolLine& t : kTools) {
    if (t.values > 0 && has_arg(args, t.flag)) {
      io.diag(std::string("usage: ") + t.usage);
      return 2;
    }
  }
  return std::nullopt;
}

namespace {
// Whether one of `names` stands on the line before any "--translate" (every argument after it is a text to translate).
bool asked_before_texts(const Args& args, std::initializer_list<std::string_view> names) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--translate") return false;
    for (std::string_view n : names)
      if (args[i] == n) return true;
  }
  return false;
}
}  // namespace

bool help_requested(const Args& args) { return asked_before_texts(args, {"--help", "-h"}); }

bool version_requested(const Args& args) { return asked_before_texts(args, {"--version"}); }

std::optional<std::string> unknown_argument(const Args& args) {
  for (const ToolLine& t : kTools)
    if (has_arg(args, t.flag)) return std::nullopt;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--xbox") continue;
    if (i == 1 && (a == "--crashed" || a == "--start-failed" || a == "--test-start-crash")) continue;
    const bool option = a.size() > 1 && a[0] == '-';
    return std::string("quorvel: unknown ") + (option ? "option" : "argument") + " \"" + a +
           "\" (quorvel --help lists what the program takes)";
  }
  return std::nullopt;
}

std::string program_usage() {
  std::string out =
      "usage: quorvel [--xbox]\n"
      "       quorvel <developer tool> <arguments>\n"
      "\n"
      "  (no option)   open the main window\n"
      "  --xbox        open the main window and start into the Xbox player\n"
      "  --help, -h    print this text\n"
      "  --version     print the program's name and version\n"
      "\n"
      "Developer tools: one tool runs without a window and the program ends with it.\n";
  for (const ToolLine& t : kTools) out += std::string("  ") + t.usage + "\n      " + t.what + "\n";
  out += "\n"
         "Environment: APPDATA (the data folder's parent), QUORVEL_DEBUG (--test-image: the words read),\n"
         "QUORVEL_ICON_DIR (--test-image: the icon pictures), ROVEND_KEYS_FILE (the PS5 protocol's key material).\n";
  return out;
}

}  // namespace app
