#pragma once
// The phone and chat reading: a frames folder replayed through the in-game phone reader, frame by frame. The phone
// tool finds the phone and lists its pieces (kept from frame to frame, timed by the frames' recorded times) or, with
// --whole, reads the whole conversation on each frame; the chat tool finds the chat panel and reads its message.

#include <filesystem>
#include <string>

#include "engine/seams.h"

#include "tools/args.h"
#include "tools/error.h"
#include "tools/print.h"

namespace app {

// Options read from `args`: --paddle [folder] and --whole.
ToolStatus tool_read_phone(const Args& args, const std::filesystem::path& folder, const ToolOutput& io);

// The three lines that follow a chat read's frame line: name and message (" CUT" after a message that ends in an
// ellipsis), avatar, badge and colours, and the emoji boxes.
std::string chat_block_text(const engine::ChatReading& chat);

ToolStatus tool_read_chat(const std::filesystem::path& folder, const ToolOutput& io);

}  // namespace app
