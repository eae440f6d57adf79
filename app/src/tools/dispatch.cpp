#include "tools/dispatch.h"

#include "tools/test_image.h"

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
