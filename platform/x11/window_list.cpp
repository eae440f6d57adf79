/*
 * Finds the windows that can be captured and describes each by title, process id and program name.
 * list_windows() takes candidate ids from the window manager's lists or the window tree, sends the
 * requests for all of them in one batch, then filters and fills the entries from the replies. The
 * calls for a single window ask the server on their own but follow the same rules for titles and
 * ids. No state is kept between calls, so a result is a snapshot and windows may vanish while it
 * is being made.
 */
#include "x11/window_list.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>

namespace x11 {

namespace {

// Window types that stand for helper windows (the tool windows of other systems), never offered for capture.
constexpr std::array<std::string_view, 11> kHelperTypes = {
    "_NET_WM_WINDOW_TYPE_UTILITY",      "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_MENU",         "_NET_WM_WINDOW_TYPE_SPLASH",  "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",   "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",        "_NET_WM_WINDOW_TYPE_DND"};

// Compared with the first word of WM_STATE, which holds this value while a window is minimised.
constexpr std::uint32_t kIconicState = 3;
// Property lengths are asked for in 32-bit units, so this allows 262144 * 4 bytes = 1 MiB; a
// longer title is cut there.
constexpr std::uint32_t kMaxWords = 262144;

// Whether a window carries WM_STATE (the mark of a managed client window).
bool has_wm_state(Connection& c, xcb_window_t w) {
  // WM_STATE is both the name of the property and its type.
  return get_property32(c, w, c.atom("WM_STATE"), c.atom("WM_STATE")).has_value();
}

// The client window at or below a top-level window: the first one with WM_STATE (two levels deep), else itself.
xcb_window_t client_below(Connection& c, xcb_window_t w) {
  if (has_wm_state(c, w)) return w;
  // A window manager that puts clients into frames leaves the frame as the top-level window, with
  // the client somewhere inside it.
  Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), w), nullptr));
  if (!t) return w;
  const xcb_window_t* kids = xcb_query_tree_children(t.get());
  const int n = xcb_query_tree_children_length(t.get());
  // The server lists children bottom to top, so counting down lets the topmost match win. All
  // direct children are tried before any grandchild.
  for (int i = n - 1; i >= 0; --i)
    if (has_wm_state(c, kids[i])) return kids[i];
  for (int i = n - 1; i >= 0; --i) {
    Reply<xcb_query_tree_reply_t> t2(xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), kids[i]), nullptr));
    // A child that vanished meanwhile is passed over and the search goes on.
    if (!t2) continue;
    const xcb_window_t* k2 = xcb_query_tree_children(t2.get());
    for (int j = xcb_query_tree_children_length(t2.get()) - 1; j >= 0; --j)
      if (has_wm_state(c, k2[j])) return k2[j];
  }
  // Without any WM_STATE, as when no window manager runs, the window itself remains the candidate.
  return w;
}

// Top-level candidates, front to back.
std::vector<xcb_window_t> top_level_windows(Connection& c) {
  if (auto stacking = get_property32(c, c.root(), c.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW)) {
    std::reverse(stacking->begin(), stacking->end());  // the property lists bottom to top
    return *stacking;
  }
  if (auto clients = get_property32(c, c.root(), c.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) return *clients;
  // With neither list present, the root's own children are used, topmost first, each replaced by
  // the client window found inside it.
  std::vector<xcb_window_t> out;
  Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), c.root()), nullptr));
  if (!t) return out;
  const xcb_window_t* kids = xcb_query_tree_children(t.get());
  for (int i = xcb_query_tree_children_length(t.get()) - 1; i >= 0; --i) out.push_back(client_below(c, kids[i]));
  return out;
}

// Works on replies already fetched, so that list_windows() can batch its requests and still share
// the title rules with window_title(). Null replies count as missing properties.
std::string title_from(Connection& c, xcb_get_property_reply_t* net_name, xcb_get_property_reply_t* wm_name) {
  auto bytes = [](xcb_get_property_reply_t* r) -> std::optional<std::string> {
    if (!r || r->format != 8 || r->type == XCB_ATOM_NONE) return std::nullopt;
    const int len = xcb_get_property_value_length(r);
    if (len < 0) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(r)), static_cast<std::size_t>(len));
  };
  // A _NET_WM_NAME that is present but empty still decides the title; WM_NAME isn't looked at
  // then.
  if (auto t = bytes(net_name)) return *t;
  if (auto t = bytes(wm_name)) {
    // WM_NAME is requested with any type, so the type in the reply tells the encoding. Everything
    // but UTF8_STRING is read as Latin-1.
    if (wm_name->type == c.atom("UTF8_STRING")) return *t;
    return latin1_to_utf8(*t);
  }
  return {};
}

// None means that the property is missing or isn't made of 32-bit items; a present but empty one
// gives an empty vector, so callers check both.
std::optional<std::vector<std::uint32_t>> words(xcb_get_property_reply_t* r) {
  if (!r || r->format != 32 || r->type == XCB_ATOM_NONE) return std::nullopt;
  const int len = xcb_get_property_value_length(r);
  if (len < 0) return std::nullopt;
  const auto* p = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
  // The length is in bytes: 12 bytes make 3 words.
  return std::vector<std::uint32_t>(p, p + len / 4);
}

// An empty file gives none, because getline then fails. The line break is not part of the result.
std::optional<std::string> read_first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

}  // namespace

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and pass
    // the test below as ASCII.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      // A Latin-1 byte equals its code point, so two bytes are enough: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// If the window is gone, both replies are null and the title is empty.
std::string window_title(Connection& c, WindowId w) {
  xcb_connection_t* x = c.get();
  Reply<xcb_get_property_reply_t> net(xcb_get_property_reply(
      x, xcb_get_property(x, 0, w, c.atom("_NET_WM_NAME"), c.atom("UTF8_STRING"), 0, kMaxWords), nullptr));
  Reply<xcb_get_property_reply_t> wm(xcb_get_property_reply(
      x, xcb_get_property(x, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, kMaxWords), nullptr));
  return title_from(c, net.get(), wm.get());
}

std::optional<std::uint32_t> window_pid(Connection& c, WindowId w) {
  auto v = get_property32(c, w, c.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
  // A process id of 0 is treated like a missing property, here and in list_windows().
  if (!v || v->empty() || (*v)[0] == 0) return std::nullopt;
  return (*v)[0];
}

std::optional<std::string> process_exe_name(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  const std::string base = "/proc/" + std::to_string(pid);
  std::array<char, 4096> buf{};
  // readlink adds no terminating zero, so the string below is built from the returned length. The
  // result is -1 when the link can't be read, and the comm file is tried instead.
  const ssize_t n = readlink((base + "/exe").c_str(), buf.data(), buf.size() - 1);
  if (n > 0) {
    std::string path(buf.data(), static_cast<std::size_t>(n));
    // Linux adds this suffix to the link once the running program's file was removed or replaced:
    // "/usr/bin/foo (deleted)" must give "foo".
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!name.empty()) return name;
  }
  // The kernel keeps only 15 characters here, so a long name comes out shortened.
  auto comm = read_first_line(base + "/comm");
  if (comm && !comm->empty()) return comm;
  return std::nullopt;
}

std::vector<ListedWindow> list_windows(Connection& c) {
  std::vector<ListedWindow> out;
  if (!c.ok()) return out;
  const std::vector<xcb_window_t> wins = top_level_windows(c);
  xcb_connection_t* x = c.get();
  // The atoms are looked up before the batch, so the loop that sends the requests does nothing but
  // send.
  const xcb_atom_t wm_state = c.atom("WM_STATE");
  const xcb_atom_t type_atom = c.atom("_NET_WM_WINDOW_TYPE");
  const xcb_atom_t net_name = c.atom("_NET_WM_NAME");
  const xcb_atom_t utf8 = c.atom("UTF8_STRING");
  const xcb_atom_t pid_atom = c.atom("_NET_WM_PID");
  std::vector<xcb_atom_t> helper_types;
  for (std::string_view t : kHelperTypes) helper_types.push_back(c.atom(t));

  // All requests first, then the replies: one round trip for the whole list.
  struct Cookies {
    xcb_get_window_attributes_cookie_t attr;
    xcb_get_geometry_cookie_t geo;
    xcb_get_property_cookie_t state, type, net, wm, pid;
  };
  std::vector<Cookies> cookies;
  cookies.reserve(wins.size());
  // Adds exactly one entry per window, in order, so that cookies[i] belongs to wins[i] in the loop
  // below.
  for (const xcb_window_t w : wins) {
    cookies.push_back({xcb_get_window_attributes(x, w), xcb_get_geometry(x, w),
                       xcb_get_property(x, 0, w, wm_state, wm_state, 0, 2),
                       xcb_get_property(x, 0, w, type_atom, XCB_ATOM_ATOM, 0, 64),
                       xcb_get_property(x, 0, w, net_name, utf8, 0, kMaxWords),
                       xcb_get_property(x, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, kMaxWords),
                       xcb_get_property(x, 0, w, pid_atom, XCB_ATOM_CARDINAL, 0, 1)});
  }
  for (std::size_t i = 0; i < wins.size(); ++i) {
    const Cookies& k = cookies[i];
    // All seven replies are collected before the first continue; skipping one would leave it
    // stored in the connection.
    Reply<xcb_get_window_attributes_reply_t> attr(xcb_get_window_attributes_reply(x, k.attr, nullptr));
    Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(x, k.geo, nullptr));
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(x, k.state, nullptr));
    Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(x, k.type, nullptr));
    Reply<xcb_get_property_reply_t> net(xcb_get_property_reply(x, k.net, nullptr));
    Reply<xcb_get_property_reply_t> wm(xcb_get_property_reply(x, k.wm, nullptr));
    Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(x, k.pid, nullptr));
    // A missing reply here means that the window went away after the candidates were read.
    if (!attr || !geo || attr->override_redirect) continue;
    const auto st = words(state.get());
    // A minimised window is usually unmapped and would fail the map state test below; its WM_STATE
    // keeps it in the list.
    const bool iconic = st && !st->empty() && (*st)[0] == kIconicState;
    if (attr->map_state != XCB_MAP_STATE_VIEWABLE && !iconic) continue;
    if (auto types = words(type.get())) {
      // One helper type among several is enough to leave the window out; a window without the
      // property stays in.
      const bool helper = std::any_of(types->begin(), types->end(), [&](std::uint32_t t) {
        return std::find(helper_types.begin(), helper_types.end(), t) != helper_types.end();
      });
      if (helper) continue;
    }
    ListedWindow lw;
    lw.id = wins[i];
    lw.title = title_from(c, net.get(), wm.get());
    if (auto p = words(pid.get()); p && !p->empty() && (*p)[0] != 0) lw.pid = (*p)[0];
    if (lw.pid) lw.process = process_exe_name(*lw.pid);
    out.push_back(std::move(lw));
  }
  return out;
}

}  // namespace x11
