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

// The rectangles of `r` outside every one of `parts` (which lie inside it), band by band, moved by (-r.x, -r.y).
std::vector<xcb_rectangle_t> outside(const Rect& r, const std::vector<Rect>& parts) {
  std::vector<std::int32_t> ys{r.y, r.y + r.h};
  for (const Rect& p : parts) {
    ys.push_back(p.y);
    ys.push_back(p.y + p.h);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<xcb_rectangle_t> out;
  std::vector<std::pair<std::int32_t, std::int32_t>> spans;
  for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
    const std::int32_t y0 = ys[i], y1 = ys[i + 1];
    spans.clear();
    for (const Rect& p : parts)
      if (p.y <= y0 && p.y + p.h >= y1) spans.emplace_back(p.x, p.x + p.w);
    std::sort(spans.begin(), spans.end());
    std::int32_t x = r.x;
    auto emit = [&](std::int32_t to) {
      if (to > x)
        out.push_back({static_cast<std::int16_t>(x - r.x), static_cast<std::int16_t>(y0 - r.y),
                       static_cast<std::uint16_t>(to - x), static_cast<std::uint16_t>(y1 - y0)});
    };
    for (const auto& [a, b] : spans) {
      emit(a);
      x = std::max(x, b);
    }
    emit(r.x + r.w);
  }
  return out;
}

xcb_rectangle_t local(const Rect& part, const Rect& r) {
  return {static_cast<std::int16_t>(part.x - r.x), static_cast<std::int16_t>(part.y - r.y),
          static_cast<std::uint16_t>(part.w), static_cast<std::uint16_t>(part.h)};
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
  // The stack of windows is read again only after the server reported a change in it.
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, s->c_->root(), XCB_CW_EVENT_MASK, &mask);
  s->reader_ = std::make_unique<ImageReader>(*s->c_, use_shm);
  return s;
}

ScreenSource::~ScreenSource() {
  if (c_->ok()) {
    if (screen_gc_ != 0) xcb_free_gc(c_->get(), screen_gc_);
    if (plain_gc_ != 0) xcb_free_gc(c_->get(), plain_gc_);
  }
  reader_.reset();
}

int ScreenSource::fd() const { return c_->fd(); }

bool ScreenSource::pump() {
  xcb_connection_t* x = c_->get();
  const std::uint8_t damage_notify = c_->damage_first_event() + XCB_DAMAGE_NOTIFY;
  const xcb_atom_t mark = c_->atom(kNoCaptureProperty);
  while (xcb_generic_event_t* ev = xcb_poll_for_event(x)) {
    const std::uint8_t type = ev->response_type & 0x7f;
    if (type == damage_notify) {
      // Only drawing after the last grab's start counts (older reports may still be on their way).
      changed_ = changed_ || static_cast<std::uint16_t>(ev->sequence - subtracted_) < 0x8000;
    }
    switch (type) {
      case XCB_CREATE_NOTIFY:
      case XCB_DESTROY_NOTIFY:
      case XCB_UNMAP_NOTIFY:
      case XCB_MAP_NOTIFY:
      case XCB_REPARENT_NOTIFY:
      case XCB_CONFIGURE_NOTIFY:
      case XCB_GRAVITY_NOTIFY:
      case XCB_CIRCULATE_NOTIFY:
        stack_known_ = false;
        break;
      case XCB_PROPERTY_NOTIFY:
        if (reinterpret_cast<const xcb_property_notify_event_t*>(ev)->atom == mark) stack_known_ = false;
        break;
      default:
        break;
    }
    std::free(ev);
  }
  return c_->ok();
}

Rect ScreenSource::bounds() const {
  return Rect{0, 0, c_->screen().width_in_pixels, c_->screen().height_in_pixels};
}

const std::vector<ScreenSource::Layer>& ScreenSource::layers() {
  if (stack_known_) return stack_;
  stack_known_ = true;  // a change reported from now on makes it unknown again
  std::vector<Layer>& out = stack_;
  out.clear();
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
  const std::uint32_t watch = XCB_EVENT_MASK_PROPERTY_CHANGE;  // the mark coming and going
  for (int i = 0; i < n; ++i) {
    xcb_change_window_attributes(x, ch[i], XCB_CW_EVENT_MASK, &watch);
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
    l.depth = g->depth;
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
  if (damage_ != 0) subtracted_ = xcb_damage_subtract(c_->get(), damage_, XCB_NONE, XCB_NONE).sequence;
  // The stack is known from the server's reports. Reports that arrive with the grab (the stack changed while it was
  // made: a window moved, went or came, a mark changed) make it read again and the grab made again; a window that
  // goes away between the stack's reading and the copies makes them fail, likewise. The last try keeps its picture,
  // and when its copies fail, the parts stay black rather than show what lies over them.
  constexpr int kTries = 3;
  std::vector<Rect> parts;  // where windows kept out of capture lie
  for (int attempt = 0; attempt < kTries; ++attempt) {
    pump();
    const std::vector<Layer>& stack = layers();
    parts.clear();
    for (const Layer& l : stack)
      if (const Rect part = intersect(l.outer, r); l.excluded && part.w > 0) parts.push_back(part);
    const bool last = attempt + 1 == kTries;
    if (parts.empty()) {
      auto v = reader_->read(c_->root(), static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                             static_cast<std::uint16_t>(r.w), static_cast<std::uint16_t>(r.h));
      pump();
      if (!v || stack_known_ || last) return v;
      continue;
    }

    // The server draws the picture into shared memory when it can, and when every window under the parts has the
    // screen's depth (a picture of another depth can't be copied as it is).
    const std::uint8_t depth = c_->screen().root_depth;
    bool same_depth = true;
    for (const Layer& l : stack) {
      if (l.excluded || l.depth == depth) continue;
      for (const Rect& p : parts) same_depth = same_depth && intersect(l.outer, p).w == 0;
    }
    const auto into = same_depth ? reader_->shared_pixmap(static_cast<std::uint16_t>(r.w),
                                                          static_cast<std::uint16_t>(r.h), depth)
                                 : std::nullopt;
    if (!into) {
      auto v = grab_read(r, stack, parts);
      pump();
      if (!v || stack_known_ || last) return v;
      continue;
    }
    auto drawn = grab_drawn(r, stack, parts, *into);
    if (!drawn) return std::move(drawn).error();
    pump();
    if (*drawn && (stack_known_ || last)) return reader_->pixmap_view();
    if (!*drawn) stack_known_ = false;
  }
  const auto into = reader_->shared_pixmap(static_cast<std::uint16_t>(r.w), static_cast<std::uint16_t>(r.h),
                                           c_->screen().root_depth);
  if (!into) return base::Error("the server refused the picture");
  xcb_connection_t* x = c_->get();
  for (const Rect& part : parts) {
    const xcb_rectangle_t black = local(part, r);
    xcb_poly_fill_rectangle(x, *into, plain_gc_, 1, &black);
  }
  Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  if (!sync) return base::Error("the connection to the X server is lost");
  return reader_->pixmap_view();
}

base::Result<bool> ScreenSource::grab_drawn(const Rect& r, const std::vector<Layer>& stack,
                                            const std::vector<Rect>& parts, xcb_pixmap_t into) {
  xcb_connection_t* x = c_->get();
  if (screen_gc_ == 0) {
    // No exposure events for the copies; the screen's copy takes what the windows show, not the root's background.
    screen_gc_ = xcb_generate_id(x);
    const std::uint32_t screen_values[] = {XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0};
    xcb_create_gc(x, screen_gc_, into, XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, screen_values);
    plain_gc_ = xcb_generate_id(x);
    const std::uint32_t plain_values[] = {0, 0};
    xcb_create_gc(x, plain_gc_, into, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, plain_values);
  }
  const bool pictures = redirect_all();
  std::vector<xcb_void_cookie_t> checks;
  std::vector<std::pair<xcb_window_t, xcb_pixmap_t>> named;
  auto picture_of = [&](xcb_window_t w) {
    auto it = std::find_if(named.begin(), named.end(), [&](const auto& n) { return n.first == w; });
    if (it != named.end()) return it->second;
    named.emplace_back(w, xcb_generate_id(x));
    checks.push_back(xcb_composite_name_window_pixmap_checked(x, w, named.back().second));
    return named.back().second;
  };
  auto copy = [&](const Layer& l, const Rect& in) {
    checks.push_back(xcb_copy_area_checked(
        x, picture_of(l.id), into, plain_gc_, static_cast<std::int16_t>(in.x - l.outer.x),
        static_cast<std::int16_t>(in.y - l.outer.y), static_cast<std::int16_t>(in.x - r.x),
        static_cast<std::int16_t>(in.y - r.y), static_cast<std::uint16_t>(in.w), static_cast<std::uint16_t>(in.h)));
  };
  // When the highest window that is not kept out covers the whole rectangle (a game on the whole monitor), the
  // screen there is that window's picture with the kept-out windows over it: its picture alone is the grab, one copy
  // from one source.
  const auto top = std::find_if(stack.rbegin(), stack.rend(),
                                [&](const Layer& l) { return !l.excluded && intersect(l.outer, r).w > 0; });
  if (pictures && top != stack.rend() && intersect(top->outer, r) == r) {
    copy(*top, r);
  } else {
    // The screen outside the parts, in one copy clipped to it.
    if (const std::vector<xcb_rectangle_t> rest = outside(r, parts); !rest.empty()) {
      xcb_set_clip_rectangles(x, XCB_CLIP_ORDERING_UNSORTED, screen_gc_, 0, 0,
                              static_cast<std::uint32_t>(rest.size()), rest.data());
      xcb_copy_area(x, c_->root(), into, screen_gc_, static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                    0, 0, static_cast<std::uint16_t>(r.w), static_cast<std::uint16_t>(r.h));
    }
    for (const Rect& part : parts) {
      // Black where no other window's picture covers the part (all of it when no pictures can be had).
      const bool covered = pictures && std::any_of(stack.begin(), stack.end(), [&](const Layer& l) {
                             return !l.excluded && intersect(l.outer, part) == part;
                           });
      if (!covered) {
        const xcb_rectangle_t black = local(part, r);
        xcb_poly_fill_rectangle(x, into, plain_gc_, 1, &black);
      }
      if (!pictures) continue;
      // Overlapping parts each paint their own pieces bottom to top, so every part ends as its own stack shows it.
      for (const Layer& l : stack)
        if (const Rect in = intersect(l.outer, part); !l.excluded && in.w > 0) copy(l, in);
    }
  }
  for (const auto& n : named) xcb_free_pixmap(x, n.second);
  // The pixels are in place once the server has answered a request sent after the drawing: the first check waits
  // for that, the others are answered by then.
  if (checks.empty()) {
    Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    if (!sync) return base::Error("the connection to the X server is lost");
  }
  bool failed = false;
  for (const xcb_void_cookie_t& ck : checks) {
    Reply<xcb_generic_error_t> e(xcb_request_check(x, ck));
    failed = failed || e != nullptr;
  }
  if (!c_->ok()) return base::Error("the connection to the X server is lost");
  return !failed;
}

base::Result<ImageView> ScreenSource::grab_read(const Rect& r, const std::vector<Layer>& stack,
                                                const std::vector<Rect>& parts) {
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
