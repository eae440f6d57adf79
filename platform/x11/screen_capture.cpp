#include "x11/screen_capture.h"

#include <xcb/composite.h>
#include <xcb/damage.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace x11 {

namespace {

Rect intersect(const Rect& a, const Rect& b) {
  const std::int64_t x0 = std::max<std::int64_t>(a.x, b.x), y0 = std::max<std::int64_t>(a.y, b.y);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{a.x} + a.w, std::int64_t{b.x} + b.w);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{a.y} + a.h, std::int64_t{b.y} + b.h);
  if (x0 >= x1 || y0 >= y1) return {};
  return Rect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
              static_cast<std::int32_t>(y1 - y0)};
}

}  // namespace

base::Result<std::unique_ptr<ScreenSource>> ScreenSource::open(bool watch, bool use_shm) {
  auto c = Connection::open();
  if (!c) return std::move(c).error();
  std::unique_ptr<ScreenSource> s(new ScreenSource(std::move(c).value()));
  xcb_connection_t* x = s->c_->get();
  if (watch && s->c_->has_damage()) {
    const std::uint32_t d = xcb_generate_id(x);
    Reply<xcb_generic_error_t> e(
        xcb_request_check(x, xcb_damage_create_checked(x, d, s->c_->root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)));
    if (!e) s->damage_ = d;
  }
  s->reader_ = std::make_unique<ImageReader>(*s->c_, use_shm);
  return s;
}

ScreenSource::~ScreenSource() { reader_.reset(); }

int ScreenSource::fd() const { return c_->fd(); }

bool ScreenSource::pump() {
  xcb_connection_t* x = c_->get();
  const std::uint8_t damage_notify = c_->damage_first_event() + XCB_DAMAGE_NOTIFY;
  while (xcb_generic_event_t* ev = xcb_poll_for_event(x)) {
    if ((ev->response_type & 0x7f) == damage_notify) changed_ = true;
    std::free(ev);
  }
  return c_->ok();
}

Rect ScreenSource::bounds() const {
  return Rect{0, 0, c_->screen().width_in_pixels, c_->screen().height_in_pixels};
}

std::vector<ScreenSource::Layer> ScreenSource::layers() {
  std::vector<Layer> out;
  xcb_connection_t* x = c_->get();
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x, xcb_query_tree(x, c_->root()), nullptr));
  if (!tree) return out;
  const xcb_window_t* ch = xcb_query_tree_children(tree.get());
  const int n = xcb_query_tree_children_length(tree.get());
  const xcb_atom_t mark = c_->atom(kNoCaptureProperty);
  // All questions first, then the answers: one round trip for the whole stack.
  std::vector<xcb_get_window_attributes_cookie_t> attrs(static_cast<std::size_t>(n));
  std::vector<xcb_get_geometry_cookie_t> geoms(static_cast<std::size_t>(n));
  std::vector<xcb_get_property_cookie_t> props(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    attrs[i] = xcb_get_window_attributes(x, ch[i]);
    geoms[i] = xcb_get_geometry(x, ch[i]);
    props[i] = xcb_get_property(x, 0, ch[i], mark, XCB_ATOM_CARDINAL, 0, 1);
  }
  for (int i = 0; i < n; ++i) {
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(x, attrs[i], nullptr));
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(x, geoms[i], nullptr));
    Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(x, props[i], nullptr));
    if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
    Layer l;
    l.id = ch[i];
    l.outer = Rect{g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
    l.excluded = mark != XCB_ATOM_NONE && p && p->format == 32 && xcb_get_property_value_length(p.get()) >= 4 &&
                 *static_cast<const std::uint32_t*>(xcb_get_property_value(p.get())) != 0;
    out.push_back(l);
  }
  return out;
}

bool ScreenSource::redirect_all() {
  if (redirected_) return *redirected_;
  redirected_ = false;
  if (!c_->has_composite()) return false;
  xcb_connection_t* x = c_->get();
  // Automatic redirection lives beside a compositing manager's own; the server drops it with the connection.
  Reply<xcb_generic_error_t> e(xcb_request_check(
      x, xcb_composite_redirect_subwindows_checked(x, c_->root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
  if (e) return false;
  // A window redirected here starts with a copy of what the screen showed over it; games draw every frame, so that
  // copy is soon replaced.
  redirected_ = true;
  return true;
}

base::Result<ImageView> ScreenSource::grab(const Rect& r) {
  const Rect b = bounds();
  if (r.w <= 0 || r.h <= 0 || r.x < b.x || r.y < b.y || r.x + static_cast<std::int64_t>(r.w) > b.x + b.w ||
      r.y + static_cast<std::int64_t>(r.h) > b.y + b.h) {
    return base::Error("the rectangle is not on the screen");
  }
  changed_ = damage_ == 0;  // without change reports every grab may differ
  if (damage_ != 0) xcb_damage_subtract(c_->get(), damage_, XCB_NONE, XCB_NONE);
  const std::vector<Layer> stack = layers();
  std::vector<Rect> parts;  // where windows kept out of capture lie
  for (const Layer& l : stack)
    if (const Rect part = intersect(l.outer, r); l.excluded && part.w > 0) parts.push_back(part);
  if (parts.empty())
    return reader_->read(c_->root(), static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                         static_cast<std::uint16_t>(r.w), static_cast<std::uint16_t>(r.h));

  // The screen and, for each part, the pieces of the other windows' own pictures over it, bottom to top: all asked
  // for at once.
  xcb_connection_t* x = c_->get();
  std::vector<ImageReader::Area> areas{{c_->root(), static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                                        static_cast<std::uint16_t>(r.w), static_cast<std::uint16_t>(r.h)}};
  struct Piece {
    Rect at;
    std::size_t area;
  };
  std::vector<std::vector<Piece>> pieces(parts.size());
  std::vector<std::pair<xcb_window_t, xcb_pixmap_t>> named;
  if (redirect_all()) {
    for (std::size_t p = 0; p < parts.size(); ++p) {
      for (const Layer& l : stack) {
        const Rect in = intersect(l.outer, parts[p]);
        if (l.excluded || in.w <= 0) continue;
        auto it = std::find_if(named.begin(), named.end(), [&](const auto& n) { return n.first == l.id; });
        if (it == named.end()) {
          // A window gone since the stack was read makes its naming and reads fail; its pieces stay out.
          named.emplace_back(l.id, xcb_generate_id(x));
          xcb_composite_name_window_pixmap(x, l.id, named.back().second);
          it = named.end() - 1;
        }
        areas.push_back({it->second, static_cast<std::int16_t>(in.x - l.outer.x),
                         static_cast<std::int16_t>(in.y - l.outer.y), static_cast<std::uint16_t>(in.w),
                         static_cast<std::uint16_t>(in.h)});
        pieces[p].push_back({in, areas.size() - 1});
      }
    }
  }
  std::vector<std::optional<ImageView>> views = reader_->read_all(areas);
  for (const auto& n : named) xcb_free_pixmap(x, n.second);
  if (!views[0]) return base::Error("the server refused the picture");

  // The reader's pixels are this process's own memory (its shared segment or the replies it keeps).
  std::uint8_t* image = const_cast<std::uint8_t*>(views[0]->data);
  const std::size_t pitch = views[0]->pitch;
  auto at = [&](std::int32_t sx, std::int32_t sy) {
    return image + std::size_t(sy - r.y) * pitch + std::size_t(sx - r.x) * 4;
  };
  // Black where no other window's picture covers a part (all of it when no pictures can be had).
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const bool covered = std::any_of(pieces[p].begin(), pieces[p].end(), [&](const Piece& pc) {
      return pc.at == parts[p] && views[pc.area].has_value();
    });
    if (covered) continue;
    for (std::int32_t y = parts[p].y; y < parts[p].y + parts[p].h; ++y)
      std::memset(at(parts[p].x, y), 0, std::size_t(parts[p].w) * 4);
  }
  // Overlapping parts each paint their own pieces bottom to top, so every part ends as its own stack shows it.
  for (const std::vector<Piece>& list : pieces) {
    for (const Piece& pc : list) {
      const std::optional<ImageView>& v = views[pc.area];
      if (!v) continue;
      for (std::uint32_t row = 0; row < v->h; ++row)
        std::memcpy(at(pc.at.x, pc.at.y + static_cast<std::int32_t>(row)), v->data + row * v->pitch,
                    std::size_t(v->w) * 4);
    }
  }
  return *views[0];
}

}  // namespace x11
