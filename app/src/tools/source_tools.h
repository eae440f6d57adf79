// The picture-source tools: the capture devices' names, one frame from a capture card, and one frame and one preview
// from a source of the stream-recording program.
#pragma once

#include <optional>
#include <string>

#include "tools/print.h"

namespace app {

// "--list-devices": each device name on a line (0). A failed listing, or none found, is an error (1).
int tool_list_devices(const ToolOutput& io);

// "--grab-device" name out: "saved {w}x{h} frame to {out} ({ms} ms)"; a failed grab or save is an error (1).
int tool_grab_device(const std::string& name, const std::string& out, const ToolOutput& io);

// "--grab-obs" source out, with the settings' port and password: "OBS sources: {names}", "full frame {w}x{h} in {ms}
// ms; preview JPEG {kb} KB in {ms} ms", "saved to {out} ({ms} ms total)"; any failure is an error (1).
int tool_grab_obs(const std::string& source, const std::string& out, const ToolOutput& io);

// "--test-sound" [name]: the sound inputs, then the pass-through of the named input (or the first) tried silently for
// 2 s with its counters (0). No input to try, or one that cannot be started, is an error (1).
int tool_test_sound(const std::optional<std::string>& name, const ToolOutput& io);

}  // namespace app
