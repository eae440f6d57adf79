/*
 * Passes the page's decoded command to the shared video player, and replies the player's status
 * and the recordings found in the frames folder as ready JSON text.
 */
#include "app/player_commands.h"

#include "folders/folders.h"
#include "video_source/frame_source.h"

namespace app {

void bind_player_commands(Bindings& b, const AppState& state) {
  b["video_control"] = [player = state.player](shell::Call& c, Args& a) {
    // Replies null once the command is handed over; the page learns its effect from video_state.
    video_source::send_cmd(*player, a.cmd(0));
    c.reply_null();
  };
  b["video_state"] = [player = state.player](shell::Call& c, Args&) {
    c.reply_text(video_source::write_status(video_source::status(*player)));
  };
  b["list_recordings"] = [](shell::Call& c, Args&) {
    c.reply_text(video_source::recordings_json(video_source::list_recordings(frames_folder())));
  };
}

}  // namespace app
