#include "tools/dispatch.h"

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
  if (const auto code = usage("--screen-copy", 2, nullptr)) return code;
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
  // --test-recolor <source> <translation>; fewer values end quietly
  if (const auto at = with_values("--test-recolor", 2)) return tool_test_recolor(args[*at + 1], args[*at + 2], io);
  if (has_arg(args, "--test-recolor")) return 0;
  // --read-pages <folder> [--full] [--paddle [folder]] [--game <id>] [--lang <code>] [--script <file>]
  if (const auto at = with_values("--read-pages", 1)) {
    return finish(tool_read_pages(args, args[*at + 1], has_arg(args, "--full"), io), io, "read-pages: ", 1);
  }
  // --read-video <video> [--fps <n>] [--from <s>] [--to <s>]
  if (const auto at = with_values("--read-video", 1)) {
    const double fps = option_number(args, "--fps", 2), from = option_number(args, "--from", 0),
                 to = option_number(args, "--to", 0);
    return finish(tool_read_video(args[*at + 1], fps, from, to, io), io, "read-video: ", 1);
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

  return std::nullopt;
}

}  // namespace app
