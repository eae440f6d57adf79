/*
 * Brings the overlay windows in line with the settings and the capture record, one cycle at a
 * time. Manager::cycle copies its inputs, has wanted_windows list the windows that should exist,
 * and compares that list with the live labels and with what each window was last told. Differences
 * become WindowOps, so a steady state posts little beyond a periodic geometry resend. The maps
 * shown_, placed_ and sent_ are keyed by label and change while ops are queued, before the port
 * runs them; forget takes a label out again. ShellWindows::run then carries out the batch in queue
 * order while the caller waits.
 */
#include "overlay/manager.h"

#include <future>
#include <thread>
#include <unordered_set>

#include "config/access.h"
#include "json/codec.h"
#include "json/writer.h"

namespace overlay {

namespace {

using capture::ScreenRect;

// The views point at string literals, which last as long as the program.
struct Special {
  std::string_view label, area_id, placement;
};
constexpr Special kScreen{"ov-screen", "__screen", "screen"};
constexpr Special kPhone{"ov-phone", "__phone", "phone"};
constexpr Special kButtons{"ov-buttons", "__buttons", "buttons"};

WindowOp op(WindowOp::Kind kind, const std::string& label) {
  WindowOp o;
  o.kind = kind;
  o.label = label;
  return o;
}

// Compares whole labels, since area windows begin with "ov-" too. An area with the id "screen" is
// labelled "ov-screen-2" and so doesn't match.
bool is_special(std::string_view label) {
  return label == kScreen.label || label == kPhone.label || label == kButtons.label;
}

// The parts of the settings a cycle reads, copied under the lock.
config::Config copy_of(const capture::SharedSettings& settings) {
  // Fields not listed here keep their defaults in the copy, so a setting newly read during a cycle
  // must be added here as well.
  return settings.with([](const config::Config& c) {
    config::Config out;
    out.overlays_enabled = c.overlays_enabled;
    out.device_overlays = c.device_overlays;
    out.areas = c.areas;
    out.profile_opts.more = c.profile_opts.more;
    out.area_fx = c.area_fx;
    out.fx_defaults = c.fx_defaults;
    return out;
  });
}

}  // namespace

CaptureFlags read_flags(const capture::CaptureState& state) {
  CaptureFlags f;
  f.screen_source = state.screen_source.load();
  f.gdi_capture = state.gdi_capture.load();
  // Without a shared record the page, phone, buttons and help flags stay false. A help value of
  // JSON null counts as no help box.
  if (const auto& shared = state.shared) {
    f.screen_page = shared->screen_shown.load();
    f.phone = shared->phone_shown.load();
    f.buttons = shared->buttons_shown.load();
    f.help = shared->help.with([](const std::optional<json::Value>& h) { return h && !h->is_null(); });
  }
  return f;
}

std::vector<std::string> area_labels(const std::vector<config::Area>& areas) {
  std::unordered_map<std::string, int> seen{{std::string(kScreen.label), 1},
                                            {std::string(kPhone.label), 1},
                                            {std::string(kButtons.label), 1}};
  std::vector<std::string> out;
  for (const config::Area& a : areas) {
    std::string label = std::string(kLabelPrefix) + label_safe_chars(a.id);
    // Counted before the enabled test. With the ids "a b", "a_b" and "a-b" and the second one
    // disabled, the result is "ov-a_b" and "ov-a_b-3".
    const int n = ++seen[label];
    // "-" never comes out of label_safe_chars, so a suffixed label can't meet another area's plain one.
    if (n > 1) label += "-" + std::to_string(n);
    if (a.enabled) out.push_back(std::move(label));
  }
  return out;
}

std::vector<OverlayWindow> wanted_windows(const config::Config& cfg, const std::optional<ScreenRect>& game,
                                          const CaptureFlags& flags) {
  std::vector<OverlayWindow> out;
  const std::int32_t W = game ? game->w : 0, H = game ? game->h : 0;
  const bool cover = config::translation_cover_on(cfg);
  const std::vector<std::string> labels = area_labels(cfg.areas);
  std::size_t next = 0;
  for (const config::Area& a : cfg.areas) {
    if (!a.enabled) continue;
    OverlayWindow w;
    // `next` moves on for enabled areas only, matching area_labels, which returns labels for just
    // those. If the two filters differed, areas would get each other's windows.
    w.label = labels[next++];
    w.area_id = a.id;
    w.placement = a.placement;
    w.visible = game.has_value() && !flags.screen_page;
    // A window over the whole picture needs no clamping, so this case comes before the size test
    // and works on a tiny picture too.
    if (cover || config::area_rides(cfg, a.id)) {
      w.rect = WinRect{0, 0, W, H};
    } else if (picture_fits(a.placement, W, H)) {
      w.rect = overlay_rect(a, W, H);
    } else {
      w.visible = false;  // too small a picture for this placement's clamps: hidden for now
    }
    out.push_back(std::move(w));
  }
  // The entry is added even when it is not visible: cycle destroys live windows missing from the
  // list, whereas a listed one is merely hidden.
  auto special = [&](const Special& s, bool visible) {
    out.push_back(OverlayWindow{std::string(s.label), std::string(s.area_id), std::string(s.placement),
                                game.has_value() && visible, WinRect{0, 0, W, H}});
  };
  special(kScreen, flags.screen_page);
  special(kPhone, flags.phone || flags.help);
  special(kButtons, flags.buttons);
  return out;
}

shell::WindowOptions window_options(const std::string& label, const std::string& area_id) {
  shell::WindowOptions o;
  o.label = label;
  o.page = std::string(kPage);
  o.title = std::string(kTitle);
  o.width = 400;
  o.height = 200;
  // Starts hidden so that place, geometry and capture exclusion can be queued ahead of the first
  // show; the size above lasts only until that first Place.
  o.hidden = true;
  o.undecorated = true;
  o.transparent = true;
  o.keep_above = true;
  o.no_focus = true;
  o.click_through = true;
  o.shared_process = "overlay";
  // Writing the id through the JSON encoder quotes and escapes it, so a quote mark in an id can't
  // end the script's string early.
  o.init_script = "window.__AREA__ = " + json::to_string(json::Value(area_id)) + ";";
  return o;
}

// Afterwards the label counts as hidden, unplaced and never told its geometry, so place_or_hide
// queues all of that again.
void Manager::forget(const std::string& label) {
  shown_.erase(label);
  placed_.erase(label);
  sent_.erase(label);
}

void Manager::place_or_hide(const OverlayWindow& w, const std::optional<ScreenRect>& game,
                            std::vector<WindowOp>& ops) {
  auto shown_it = shown_.find(w.label);
  const bool shown = shown_it != shown_.end() && shown_it->second;
  if (w.visible && game) {
    // Added in 64 bits so the sum can't overflow before the cast. A game at x 100 with a window at
    // 40 gives 140 on the screen.
    const ScreenRect r{static_cast<std::int32_t>(std::int64_t{game->x} + w.rect.x),
                       static_cast<std::int32_t>(std::int64_t{game->y} + w.rect.y), w.rect.w, w.rect.h};
    auto placed_it = placed_.find(w.label);
    // A window about to be shown is placed even if its rectangle is unchanged, because Place also
    // raises it above the others.
    if (!shown || placed_it == placed_.end() || !(placed_it->second == r)) {
      ops.push_back(op(WindowOp::Kind::Place, w.label));
      ops.back().rect = r;
      placed_[w.label] = r;
    }
    // Height goes before width here. The position is relative to the game, so dragging the game
    // from x 100 to 110 queues a Place but no Geom.
    const OverlayGeom g{w.placement, game->h, game->w, w.rect.x, w.rect.y};
    auto sent_it = sent_.find(w.label);
    if (sent_it == sent_.end() || !(sent_it->second == g)) {
      ops.push_back(op(WindowOp::Kind::Geom, w.label));
      ops.back().geom = g;
      sent_[w.label] = g;
    }
    if (!shown) {
      // Queued before Show, so the window is already kept out of capture when it appears.
      if (excluded_) {
        ops.push_back(op(WindowOp::Kind::Exclude, w.label));
        ops.back().on = true;
      }
      ops.push_back(op(WindowOp::Kind::Show, w.label));
      shown_[w.label] = true;
    }
  } else if (shown) {
    ops.push_back(op(WindowOp::Kind::Hide, w.label));
    shown_[w.label] = false;
  }
}

void Manager::cycle() {
  // Forgetting the sent geometry makes every visible window get it again each 13th cycle, roughly
  // every 2 seconds (13 x 150 ms), even if nothing moved.
  if (++counter_ % 13 == 0) sent_.clear();
  const config::Config cfg = copy_of(*src_.settings);
  std::optional<ScreenRect> game;
  // With either switch off, `game` stays empty, which hides the windows but doesn't destroy those
  // of enabled areas.
  if (cfg.overlays_enabled && cfg.device_overlays && src_.game_rect) game = src_.game_rect();
  const CaptureFlags flags = read_flags(*src_.capture);

  std::vector<WindowOp> ops;
  std::vector<std::string> live_list = windows_.overlay_labels();
  std::unordered_set<std::string> live(live_list.begin(), live_list.end());

  // Capture exclusion: wanted while the source is a monitor, or while the compatibility capture runs.
  const bool want_excluded = flags.screen_source || flags.gdi_capture;
  // Live windows, hidden ones included, are told only on a change. excluded_ is updated before
  // place_or_hide runs, so windows shown in this same cycle get the new value.
  if (want_excluded != excluded_) {
    for (const std::string& label : live_list) {
      ops.push_back(op(WindowOp::Kind::Exclude, label));
      ops.back().on = want_excluded;
    }
    excluded_ = want_excluded;
  }

  const std::vector<OverlayWindow> wanted = wanted_windows(cfg, game, flags);
  // Holds views into the labels of `wanted`, which must stay alive and unchanged while `keep` is
  // in use.
  std::unordered_set<std::string_view> keep;
  for (const OverlayWindow& w : wanted) keep.insert(w.label);
  for (const std::string& label : live_list) {
    if (keep.count(label)) continue;
    ops.push_back(op(WindowOp::Kind::Destroy, label));
    forget(label);
    live.erase(label);
  }

  for (const OverlayWindow& w : wanted) {
    if (!live.count(w.label)) {
      // Area windows, by contrast, are created even while invisible and simply stay hidden.
      if (is_special(w.label) && !w.visible) continue;  // whole-picture windows are made when first needed
      ops.push_back(op(WindowOp::Kind::Create, w.label));
      ops.back().area_id = w.area_id;
      // If the window vanished without a Destroy from here, shown_ could still say true and the
      // new window would never get its Show.
      forget(w.label);  // a label that comes back starts afresh
    }
    place_or_hide(w, game, ops);
  }

  if (ops.empty()) return;
  ops_posted_ += ops.size();
  // A window that could not be made is skipped this cycle and made again in the next.
  for (const std::string& label : windows_.run(ops)) forget(label);
}

std::vector<std::string> ShellWindows::overlay_labels() {
  std::vector<std::string> out;
  // The prefix filter keeps the program's other windows out of cycle, which destroys every live
  // label it doesn't want.
  for (std::string& l : sh_->labels())
    if (l.starts_with(kLabelPrefix)) out.push_back(std::move(l));
  return out;
}

std::vector<std::string> ShellWindows::run(const std::vector<WindowOp>& ops) {
  std::promise<std::vector<std::string>> done;
  auto result = done.get_future();
  // The references to `ops` and `done` stay valid because this function blocks in get() until the
  // posted work sets the result. For the same reason, it would never return if that work never
  // ran.
  sh_->post([this, &ops, &done] {
    std::vector<std::string> failed;
    shell::Shell& sh = *sh_;
    for (const WindowOp& op : ops) {
      switch (op.kind) {
        case WindowOp::Kind::Create:
          if (!sh.create_window(window_options(op.label, op.area_id)).ok()) failed.push_back(op.label);
          break;
        case WindowOp::Kind::Destroy:
          (void)sh.destroy(op.label);
          break;
        case WindowOp::Kind::Place:
          (void)sh.place(op.label, op.rect.x, op.rect.y, op.rect.w, op.rect.h);
          break;
        case WindowOp::Kind::Show:
          (void)sh.show(op.label);
          break;
        case WindowOp::Kind::Hide:
          (void)sh.hide(op.label);
          break;
        case WindowOp::Kind::Exclude:
          (void)sh.set_capture_excluded(op.label, op.on);
          break;
        case WindowOp::Kind::Geom:
          (void)sh.emit_to(op.label, "geom", json::to_value(op.geom));
          break;
      }
    }
    done.set_value(std::move(failed));
  });
  return result.get();
}

void run(std::shared_ptr<shell::Shell> sh, Sources sources, Sleeper sleep) {
  // An empty sleeper, the default argument, is replaced by a real thread sleep.
  if (!sleep) sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  ShellWindows windows(std::move(sh));
  // The manager keeps a reference to `windows`, which therefore has to be declared first.
  Manager m(std::move(sources), windows);
  for (;;) {
    // The wait comes on top of the cycle's own time, so cycles start slightly more than 150 ms
    // apart.
    sleep(std::chrono::milliseconds(150));
    m.cycle();
  }
}

}  // namespace overlay
