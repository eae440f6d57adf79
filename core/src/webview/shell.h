// The webview application shell: windows by label, the page bridge (commands and events), custom URL schemes and
// the event loop. Two back-ends implement it: GTK + WebKitGTK for the program, and a loopback HTTP + WebSocket host
// for page tests in a browser.
//
// Threads: every operation may be called from any thread. The back-end carries it to the thread that runs the event
// loop (the main thread) and, for operations with a result, waits there for the answer. Handlers that the shell
// calls (invoke handler, close handler, scheme handlers) run on that thread and must not block it.
//
//   auto sh = shell::make_webkit_shell(asset_table);
//   sh->set_invoke_handler([&](shell::InvokeMessage& m) { return dispatcher.handle(m); });
//   sh->create_window({.label = "main", .page = "index.html", .title = "Tesmir", .width = 1000, .height = 640});
//   return sh->run();
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "webview/shell_port.h"
#include "json/value.h"

// In namespace shell: the webview shell's interface, named as the program names its shell.
namespace shell {

// The scheme of the program's own pages: "quorvel://app/<path>".
inline constexpr std::string_view kAppOrigin = "quorvel://app";

// Whether a window with this label is granted the bridge and the events: the main window and the overlay windows.
bool label_has_access(std::string_view label);

struct WindowOptions {
  std::string label;
  // A path of the app's own pages ("index.html", "overlay.html?area=x"), or an absolute http(s) address of a foreign
  // page (such a window gets no bridge and no events).
  // A page served by a custom scheme of the shell ("tsmap://localhost/index.html") is loaded as it is, also without
  // the bridge and events.
  std::string page;
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;  // the smallest inner size; 0: none
  int min_height = 0;
  bool hidden = false;
  bool undecorated = false;
  bool transparent = false;
  // The colour the window shows until its page draws and wherever the page leaves its background unpainted, as
  // "#rrggbb"; empty: the toolkit's (white). A transparent window is clear instead.
  std::string background;
  bool keep_above = false;
  bool no_focus = false;
  bool click_through = false;
  // Windows given the same non-empty name here run their pages in one web process (each page keeps its own scripts,
  // bridge and settings); a window without one gets a process of its own.
  std::string shared_process;
  // A script run at the start of every page the window loads, before the page's own scripts. On the app's pages it
  // follows the bridge; a window on a foreign page runs it as it is, with no bridge and no events.
  std::string init_script;
  // A window on a foreign page: the init script runs in every frame of the page, not in the top frame only.
  bool init_script_all_frames = false;
  // The page's console messages are written out by the web engine (on standard error; test builds: a test reads what
  // its page script found there).
  bool write_console_messages = false;
  // A window on a foreign page: media may start playing without a user gesture.
  bool autoplay = false;
  // A window on a foreign page: features of the web engine switched on (true) or off (false), each named by its
  // identifier in the engine's feature list (WebKitGTK's "HiddenPageDOMTimerThrottling", …). One the installed engine
  // does not list is left as it is, and its identifier handed to on_missing_feature (on the main thread) when set.
  std::vector<std::pair<std::string, bool>> engine_features;
  std::function<void(const std::string& identifier)> on_missing_feature;
  // A window on a foreign page navigates its top frame only to the page's own host and these hosts; other
  // navigations and new windows are refused.
  std::vector<std::string> allowed_hosts;
  // A window on a foreign page: called on the main thread with the address of each navigation (a redirect included)
  // before anything of it loads; false blocks that load. Empty: the host rule alone decides.
  std::function<bool(const std::string& address)> on_navigation;
  // A window on a foreign page: the pages its top frame may show (checked on the answer, after any redirects), in
  // place of the host rule above. Called on the main thread; it must not act on the address, only judge it.
  std::function<bool(const std::string& address)> allowed_page;
  // A window on a foreign page: called on the main thread with the address of each new window the page asks for;
  // true opens it, as a window of its own on the same web data and under the same rules (its label is this
  // window's label, "/" and a number); empty: new windows are refused.
  std::function<bool(const std::string& address)> on_new_window;
  // A window on a foreign page keeps its web data (cookies, storage, caches) in a web context of its own in this
  // folder (made with mode 0700), apart from every other window; empty: the shell's one context of foreign pages.
  std::filesystem::path data_folder;
};

// The options of a window on an outside page (a sign-in window): its label, address, title and inner size; the rest
// as the defaults.
inline WindowOptions outside_page_window(std::string label, std::string page, std::string title, int width,
                                         int height) {
  WindowOptions w;
  w.label = std::move(label);
  w.page = std::move(page);
  w.title = std::move(title);
  w.width = width;
  w.height = height;
  return w;
}

// The one reply of one call. Move-only; a responder that goes away without having replied rejects the call, so every
// call gets exactly one reply.
class Responder {
 public:
  using Sink = std::function<void(bool ok, std::string text)>;  // ok: JSON text of the value; else the error text
  Responder() = default;
  explicit Responder(Sink sink);
  Responder(Responder&& o) noexcept : sink_(std::move(o.sink_)) { o.sink_ = nullptr; }
  Responder& operator=(Responder&& o) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(const json::Value& v);  // the value as JSON text
  void resolve_text(std::string json_text);
  void reject(std::string error_text);
  bool replied() const noexcept { return !sink_; }

 private:
  void send(bool ok, std::string text);
  Sink sink_;
};

// What a page sends for one command call.
struct InvokeMessage {
  std::string name;
  // The named arguments (normally an object), or raw bytes.
  std::variant<json::Value, std::string> payload;
  std::string label;  // the calling window
  Responder responder;

  bool bytes_payload() const noexcept { return payload.index() == 1; }
};

// Returns false when the command name is unknown; the shell then rejects the call with "Command {} not found".
using InvokeHandler = std::function<bool(InvokeMessage&)>;

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
// One request of a custom scheme: the address's path without the query, and the label of the asking window.
struct SchemeRequest {
  std::string path;
  std::string query;
  std::string label;
};
using SchemeReply = std::function<void(SchemeResponse)>;  // once, from any thread
using SchemeHandler = std::function<void(SchemeRequest, SchemeReply)>;

// The app's own page files: the bytes, the content type and the Content-Security-Policy of one path, or nothing.
struct PageFile {
  std::string bytes;
  std::string type;
  std::string csp;
};
using PageSource = std::function<std::optional<PageFile>(std::string_view path)>;

// A file or folder chooser: its window title, folders or files, the folder it opens in (none: the chooser's own
// choice) and, for files, one filter by extensions (without dots).
struct PathDialog {
  std::string title;
  bool folder = false;
  std::string start_folder;
  std::string filter_name;
  std::vector<std::string> extensions;
};
// The chosen path, or none when the user cancelled. Called once, on the event loop thread.
using PathChosen = std::function<void(std::optional<std::string>)>;
// The PNG bytes of a window's visible page, or why there are none. Called at most once, from any thread.
using PagePicture = std::function<void(base::Result<std::string>)>;

class Shell : public capture::ShellPort {
 public:
  // Handlers are set before run().
  virtual void set_invoke_handler(InvokeHandler h) = 0;
  // Called on the event loop when the user asks to close a window; the window closes unless the handler ends the
  // program.
  virtual void set_close_handler(std::function<void(const std::string& label)> h) = 0;
  virtual void register_scheme(std::string scheme, SchemeHandler h) = 0;

  virtual base::Status create_window(const WindowOptions& o) = 0;
  virtual bool exists(std::string_view label) = 0;
  // The labels of the live windows, read without a trip to the event loop.
  virtual std::vector<std::string> labels() = 0;
  virtual base::Status destroy(std::string_view label) = 0;
  virtual base::Status set_title(std::string_view label, std::string_view title) = 0;
  virtual base::Status show(std::string_view label) = 0;
  virtual base::Status hide(std::string_view label) = 0;
  virtual base::Status place(std::string_view label, int x, int y, int width, int height) = 0;
  virtual base::Status focus(std::string_view label) = 0;
  virtual base::Status unminimize(std::string_view label) = 0;
  virtual base::Status set_fullscreen(std::string_view label, bool on) = 0;
  virtual base::Result<bool> is_fullscreen(std::string_view label) = 0;
  virtual base::Result<bool> is_focused(std::string_view label) = 0;
  // Keeps a window out of the program's own screen capture (monitor capture and screen copies; a window's own
  // capture never contains other windows) or lets it back in.
  virtual base::Status set_capture_excluded(std::string_view label, bool on) = 0;
  // The X11 window id of the window's top level.
  virtual base::Result<std::uint64_t> native_window(std::string_view label) = 0;

  // Shows a chooser over the window `label` on the event loop and returns at once; `done` gets the answer when it
  // closes. A shell without dialogs answers none at once.
  virtual void choose_path(std::string_view label, const PathDialog& dialog, PathChosen done) {
    (void)label;
    (void)dialog;
    done(std::nullopt);
  }
  // Asks the window's web view for a PNG picture of its visible page on the event loop and returns at once. A shell
  // without page pictures answers its error at once.
  virtual void page_picture(std::string_view label, PagePicture done) {
    (void)label;
    done(base::Error("page pictures are not supported here"));
  }

  // Runs a function on the event loop thread (at once when called there).
  virtual void post(std::function<void()> fn) = 0;
  // Ends the event loop; run() returns the code.
  virtual void exit(int code) = 0;
  // Runs the event loop on the calling thread until exit(); the exit code. An exit() before run() makes the next
  // run return at once.
  virtual int run() = 0;
};

}  // namespace shell
