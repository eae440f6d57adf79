// The commands that open the program's folders and the LAN page, and the LAN page's state.
#include "app/folder_commands.h"

#include "capture/frame_saver.h"
#include "folders/folders.h"

namespace app {

namespace {

// Creates the folder, opens it in the file manager and replies its path, or the error's text.
void open_and_reply(shell::Call& c, const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return c.reject(ec.message());
  if (auto st = debug_frames::open_in_explorer(dir); !st) return c.reject(st.error().text());
  c.reply(json::Value(dir.string()));
}

}  // namespace

void add_folder_commands(Bindings& b, const AppState& state) {
  b["open_frames_folder"] = [saver = state.frame_saver](shell::Call& c, Args&) {
    std::optional<std::filesystem::path> current;
    if (saver) current = saver->folder.get();
    open_and_reply(c, current ? *current : frames_folder());
  };
  b["open_previews_folder"] = [](shell::Call& c, Args&) { open_and_reply(c, previews_dir()); };
  b["open_snapshots_folder"] = [](shell::Call& c, Args&) { open_and_reply(c, snapshots_dir()); };
  // Where snapshots are kept, for the Snapshot tab to name; nothing is made or opened.
  b["snapshots_folder"] = [](shell::Call& c, Args&) { c.reply(json::Value(snapshots_dir().string())); };
  // Where the Debug tab's saved frames and previews go, for its texts to name: {"frames", "previews"}.
  b["debug_folders"] = [](shell::Call& c, Args&) {
    c.reply(json::Value(json::Object{{"frames", frames_folder().string()}, {"previews", previews_dir().string()}}));
  };
  // The running server's state with the settings: its address and QR code while it listens.
  auto lan_state = [config = state.config, server = state.lan_server, src = state.lan_addresses] {
    return config->with([&](const config::Config& cfg) { return lan_page::info(cfg, *server, src); });
  };
  b["open_lan_page"] = [lan_state](shell::Call& c, Args&) {
    const lan_page::LanInfo s = lan_state();
    if (!s.running || !s.url) return c.reject("The page is not running");
    if (auto st = shell_open(*s.url); !st) return c.reject(st.error().text());
    c.reply_null();
  };
  b["lan_info"] = [lan_state](shell::Call& c, Args&) { c.reply_text(lan_page::lan_info_json(lan_state())); };
}

}  // namespace app
