/*
 * Runs one pass over a captured frame: finds the phone, checks its ink and hint corner, and
 * updates the PhoneState held in the engine context. When a reading is due, OCR runs inside the
 * pass, and the pieces go to a background thread that translates them and replies over a channel.
 * A later pass takes that reply, shows it or holds it back, and publishes the resulting view if it
 * differs from the last one. The order of steps in run_phone_pass matters, because each works on
 * what the earlier ones left in the state.
 */
#include "engine/phone_step.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include "base/median.h"
#include "config/access.h"
#include "config/defaults.h"
#include "engine/phone_views.h"
#include "json/codec.h"
#include "ocr/orderings.h"
#include "ocr/prepare.h"

namespace engine {

namespace {

using namespace std::chrono_literals;

constexpr auto kRectHold = 1200ms;     // a smaller rectangle inside the cached one is ignored this long
constexpr auto kHintsCheck = 300ms;    // the hint corner is read at most this often
constexpr auto kStateStale = 3s;       // the state is made anew when the phone or its hints were not seen this long
constexpr auto kShowGap = 2s;          // at most one new reading shown in this time
constexpr auto kLossGrace = 700ms;     // the phone counts as up through losses this short
constexpr double kMinInkShare = 0.018;

void emit_status_text(const EngineSetup& setup, std::string text) {
  if (setup.sink) setup.sink->emit("status-msg", json::Value(std::move(text)));
}

// Takes the colour and the drawing place from the same rectangle. The colour is sampled over the
// rectangle's full height, while the place uses only its x and width, since phone_screen_rect
// centres the chat vertically.
void place_screen(PhoneState& state, const PixelRect& rect, const capture::CapturedFrame& frame,
                  PhoneStepReaders& readers) {
  state.screen_bg = colour_text(readers.screen_colour(frame, rect, rect.y, rect.y + rect.h));
  state.screen = phone_screen_rect(rect.x, rect.w, frame.w, frame.h);
}

bool has_hint(const std::vector<PhoneTextBox>& hints, std::string_view word) {
  return std::any_of(hints.begin(), hints.end(), [&](const PhoneTextBox& b) { return b.text == word; });
}

// Within kShowGap of the last change the reading only becomes `pending`, replacing an earlier one.
// With one shown at 0 s, a reading at 1.2 s is held, another at 1.7 s takes its place, and
// show_held_back_reading shows that one on the first pass from 2 s on.
void show_reading(PhoneState& state, json::Value reading, Instant now) {
  if (state.shown_since && now - *state.shown_since < kShowGap) {
    state.pending = std::move(reading);
    return;
  }
  state.shown = std::move(reading);
  state.shown_since = now;
  state.pending.reset();
}

// Step 9: a reply of the phone-chat thread, when one has come.
void take_reply(const EngineSetup& setup, PhoneState& state, Instant now) {
  if (!state.reply) return;
  std::optional<PhoneReply> reply;
  switch (state.reply->try_recv(reply)) {
    case RecvStatus::Empty:
      return;
    case RecvStatus::Closed:
      // The thread ended without sending, as run_phone_chat_thread does after an exception.
      // Clearing `reply` lets a new reading start; no error is shown and the tracker is left as it
      // was.
      state.reply.reset();
      return;
    case RecvStatus::Message:
      break;
  }
  state.reply.reset();
  if (!reply->ok()) {
    emit_status_text(setup, "Phone: " + reply->error().text());
    phone_read::doubled_wait(state.tracker, true);
    return;
  }
  json::Value reading = std::move(*reply).value();
  // Readings are compared only when both the new and the shown one pass phone_items_ok; otherwise
  // the new one goes straight to show_reading. The tracker gets true for an error or an unchanged
  // reading, and false for one that goes on to be shown.
  if (!phone_items_ok(reading)) {
    phone_read::doubled_wait(state.tracker, false);
    show_reading(state, std::move(reading), now);
  } else if (state.shown && phone_items_ok(*state.shown)) {
    const bool same = phone_items_same(reading, *state.shown);
    phone_read::doubled_wait(state.tracker, same);
    if (same) {
      // The newest reading equals what is on screen, so a held-back one is out of date and would
      // otherwise replace it later.
      state.pending.reset();
    } else {
      show_reading(state, std::move(reading), now);
    }
  } else {
    phone_read::doubled_wait(state.tracker, false);
    show_reading(state, std::move(reading), now);
  }
}

// The secondary model is used only if the settings name a reader for "chat" and its recognizer is
// ready; otherwise the main one serves. Without a main recognizer the answer is null even if a
// secondary exists. The pointer is borrowed from `engines`.
const ocr::Recognizer* chat_recognizer(const config::Config& settings, const ocr::OcrEngines* engines) {
  if (!engines || !engines->recognizer) return nullptr;
  const ocr::OcrEngines* model = engines->secondary.get();
  if (config::reader_for(settings, "chat") && model && model->recognizer && model->recognizer->is_ready()) {
    return model->recognizer.get();
  }
  return engines->recognizer.get();
}

// Steps 14 to 18: the phone read and handed to a new phone-chat thread.
void start_reading(const EngineSetup& setup, const config::Config& settings, const capture::CapturedFrame& frame,
                   const ocr::OcrEngines* recogniser, const std::shared_ptr<PhoneStepReaders>& readers,
                   PhoneState& state, const PixelRect& rect, Instant now) {
  EngineContext& context = *setup.context;
  const ocr::Recognizer* recognizer = chat_recognizer(settings, recogniser);
  if (!recognizer) return;
  std::optional<phone_read::PhoneCutout> screen = readers->locate_screen(frame, rect);
  if (!screen) return;

  // Set only once a cutout exists, so the returns above leave these fields alone, while an OCR
  // failure below still counts as a read.
  state.tracker.last_read = now;
  state.tracker.moved = false;
  const std::string bg = colour_text(readers->screen_colour(frame, rect, rect.y, rect.y + rect.h));
  // While a reading is shown its background colour stays put; a new reading may change it only
  // when nothing is on screen.
  if (!state.shown) state.screen_bg = bg;

  const ocr::RgbaPicture picture{screen->pixels, screen->width, screen->height};
  ocr::LinesResult lines = ocr::recognize_lines_prepared(*recognizer, picture, ocr::PrepMode::Brightest);
  if (!lines) {
    const ocr::OcrError& e = lines.error();
    emit_status_text(setup, "Phone: " + base::Error(e.message, e.cause).text());
    phone_read::doubled_wait(state.tracker, true);
    return;
  }
  // Must come before read_phone, which is handed the lines by move.
  const double tilt = median_tilt(readers->phone_tilt_lines(*lines));
  phone_read::ChatReading reading = readers->read_phone(std::move(*lines), *screen);
  const double W = frame.w;
  const double H = frame.h;
  // Turns the positions into fractions of the frame here, so the thread needs neither the frame
  // nor the cutout.
  map_pieces_to_frame(reading.items, screen->scale, screen->x0, screen->y0, W, H);

  auto [sender, receiver] = make_channel<PhoneReply>();
  state.reply.reset();
  // The thread gets its own copy of the settings, as it can outlive this call and the reference
  // passed to it.
  PhoneChatJob job{config::clone_config_in_core(settings),
                   std::move(sender),
                   setup.translators,
                   std::move(reading.title),
                   std::move(reading.items),
                   setup.memory,
                   readers,
                   tilt,
                   {rect.x / W, rect.y / H, rect.w / W, rect.h / H}};
  // The context is captured by reference. That holds because PhoneChatThreads joins its threads on
  // destruction, before the context members declared ahead of it go.
  auto body = [&context, job = std::move(job)]() mutable { run_phone_chat_thread(context, std::move(job)); };
  base::Status started = context.phone.threads.start(context.phone.start_thread, std::move(body));
  if (!started) {
    emit_status_text(setup, "Phone: " + started.error().text());
    phone_read::doubled_wait(state.tracker, true);
    return;
  }
  // Stored only after the thread has started. On a failed start `reply` stays empty, so the next
  // due reading is not blocked.
  state.reply.emplace(std::move(receiver));
}

json::Value phone_view(const PhoneState& state) { return phone_read_view(state.screen, state.screen_bg, state.shown); }

void publish(const EngineSetup& setup, json::Value view, Instant now) {
  capture::EngineShared& shared = *setup.shared;
  // Refreshed even when the view is unchanged and nothing is emitted.
  shared.phone_seen_at.set(now);
  shared.phone.update([&](std::optional<json::Value>& last) {
    if (last && *last == view) return;
    last = view;
    shared.phone_shown.store(true);
    if (setup.sink) setup.sink->emit("phone", std::move(view));
  });
}

}  // namespace

// Damps flicker in the detected rectangle. Cached 100x200 and a fresh 98x196 inside it: the
// overlap is 19208, 192080 >= 172872 and 19208 < 20000, so the cached one is returned. Holding
// does not renew `stored_at`, so a lasting shrink is accepted after kRectHold. A rectangle of
// equal or larger area replaces the cache at once.
PixelRect steady_rect(PhoneRectMemory& memory, const PixelRect& fresh, Instant now) {
  base::MutexLock lock(memory.lock);
  if (memory.rect && memory.stored_at) {
    const ocr::PixelRect& c = *memory.rect;
    const std::uint64_t x0 = std::max(c.x, fresh.x);
    const std::uint64_t y0 = std::max(c.y, fresh.y);
    // Widened to 64 bits so that the sums and the areas below cannot wrap in a narrower type.
    const std::uint64_t x1 = std::min<std::uint64_t>(std::uint64_t{c.x} + c.w, std::uint64_t{fresh.x} + fresh.w);
    const std::uint64_t y1 = std::min<std::uint64_t>(std::uint64_t{c.y} + c.h, std::uint64_t{fresh.y} + fresh.h);
    // Tested before subtracting, because for rectangles that don't overlap the unsigned
    // differences would wrap to huge values.
    const std::uint64_t inter = (x1 > x0 && y1 > y0) ? (x1 - x0) * (y1 - y0) : 0;
    const std::uint64_t fresh_area = std::uint64_t{fresh.w} * fresh.h;
    const std::uint64_t cached_area = std::uint64_t{c.w} * c.h;
    if (inter > 0 && 10 * inter >= 9 * fresh_area && fresh_area < cached_area && now - *memory.stored_at < kRectHold) {
      return PixelRect{c.x, c.y, c.w, c.h};
    }
  }
  memory.rect = ocr::PixelRect{fresh.x, fresh.y, fresh.w, fresh.h};
  memory.stored_at = now;
  return fresh;
}


std::string colour_text(const Rgb& c) {
  // Seven characters and the terminating zero; {18, 52, 255} gives "#1234ff".
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c[0], c[1], c[2]);
  return buf;
}

std::array<double, 4> phone_screen_rect(double x, double w, double frame_w, double frame_h) {
  const double f = w / frame_w;
  // Height follows width at 1.9 to 1, with the width share clamped for this purpose only; the
  // returned width is the real one. For x 1400, w 384 in a 1920x1080 frame: f = 0.2, g = 0.2 *
  // 1920 * 1.9 / 1080 = 0.676, top = 0.162. From f = 0.24 on, this frame would give 0.811, so the
  // 0.76 cap applies.
  const double g = std::min(std::clamp(f, 0.16, 0.24) * frame_w * 1.9 / frame_h, 0.76);
  return {x / frame_w, (1 - g) * 0.5, f, g};
}

double median_tilt(std::vector<double> angles) {
  if (angles.empty()) return 0.0;
  const double m = base::upper_median(angles, ocr::cmp::f64_total{});
  // std::clamp would let a NaN through, so it becomes "no tilt" first.
  if (std::isnan(m)) return 0.0;
  return std::clamp(m, -30.0, 30.0);
}

void map_pieces_to_frame(std::vector<PhoneChatPiece>& pieces, double scale, double ox, double oy, double frame_w,
                         double frame_h) {
  // A zero, negative or NaN scale counts as 1, which avoids dividing by it. With scale 2, ox 1400
  // and a 1920 wide frame, p.x = 200 becomes (100 + 1400) / 1920 = 0.781.
  const double s = scale > 0 ? scale : 1.0;
  for (PhoneChatPiece& p : pieces) {
    p.x = std::clamp((p.x / s + ox) / frame_w, 0.0, 1.0);
    p.y = std::clamp((p.y / s + oy) / frame_h, 0.0, 1.0);
  }
}

void run_phone_chat_thread(EngineContext& context, PhoneChatJob job) {
  PhoneReply result = base::Error("no reading");
  try {
    PhoneChatWork work{context, job.settings, *job.memory, job.translators,
                       [readers = job.readers](std::string_view text) { return readers->system_line_kind(text); }};
    result = translate_phone_chat(work, job.header, std::move(job.pieces));
  } catch (...) {
    // An exception leaving a thread's body would end the process. Returning destroys the job and
    // with it the sender.
    return;  // the step sees the channel closed without a reply
  }
  if (result) place_phone_reading(*result, job.tilt, job.box);
  (void)job.reply.send(std::move(result));  // a dropped reply end: the reading is no longer wanted
}

// "box" records where the phone was when it was read, whereas the view's "screen" may move later.
// A reading that is not an object is left as it is.
void place_phone_reading(json::Value& reading, double tilt, const std::array<double, 4>& box) {
  json::Object* object = reading.as_object();
  if (!object) return;
  object->insert_or_assign("tilt", json::Value(round_places(tilt, 1)));
  object->insert_or_assign("box", json::to_value(box));
}

json::Value phone_read_view(const std::array<double, 4>& screen, const std::string& screen_bg,
                            const std::optional<json::Value>& shown) {
  json::Object view;
  view.emplace("screen", json::to_value(screen));
  view.emplace("screen_bg", json::Value(screen_bg));
  view.emplace("read", shown ? *shown : json::Value());
  view.emplace("wait", json::Value(!shown.has_value()));
  return json::Value(std::move(view));
}

namespace {

// No phone, or too little ink: the phone still counts as up through losses shorter than kLossGrace.
bool hold_through_loss(const EngineSetup& setup, const std::optional<PhoneState>& slot, Instant now) {
  // Refreshes only the shared time, not the state's own `phone_seen_at`; otherwise each lost frame
  // would extend the grace and the phone would never count as gone. The state itself survives, so
  // a phone back after 2 s can still have its reading.
  if (!slot) return false;
  if (now - slot->phone_seen_at < kLossGrace) {
    setup.shared->phone_seen_at.set(now);
    return true;
  }
  return false;
}

// What the hint corner shows; it is read at most every kHintsCheck, in between the last reading's answer holds.
struct HintCorner {
  bool read = false;     // read this pass
  bool select = false;   // "SELECT" showed (only when read)
  bool present = false;  // the phone's hint words showed
};

HintCorner check_hint_corner(const std::optional<PhoneState>& slot, PhoneStepReaders& readers,
                             const ocr::OcrEngines* recogniser, const capture::CapturedFrame& frame, Instant now) {
  HintCorner corner;
  if (slot && now - slot->hints_checked_at < kHintsCheck) {
    corner.present = slot->hints_present;
  } else {
    const std::vector<PhoneTextBox> hints = readers.read_hint_corner(recogniser, frame);
    corner.select = has_hint(hints, "SELECT");
    corner.present = readers.hints_show_app(hints) || has_hint(hints, "BACK");
    corner.read = true;
  }
  return corner;
}

// Keeps a state the phone and its hints were seen for lately, else makes one when the hints show; false: no state.
bool keep_or_make_state(std::optional<PhoneState>& slot, const HintCorner& corner, const PixelRect& rect,
                        const capture::CapturedFrame& frame, PhoneStepReaders& readers, Instant now) {
  // Runs before note_sighting, so both times still tell of earlier passes. Dropping the state also
  // drops its reply end, and a thread still running then has its result discarded.
  if (slot && now - slot->phone_seen_at < kStateStale && now - slot->hints_seen_at < kStateStale) return true;
  slot.reset();
  if (!corner.present) return false;
  PhoneState fresh;
  fresh.hints_seen_at = fresh.phone_seen_at = fresh.hints_checked_at = now;
  fresh.hints_present = true;
  place_screen(fresh, rect, frame, readers);
  slot.emplace(std::move(fresh));
  return true;
}

void note_sighting(PhoneState& state, const HintCorner& corner, Instant now) {
  state.phone_seen_at = now;
  if (corner.read) {
    state.hints_checked_at = now;
    state.hints_present = corner.present;
  }
  // A remembered answer counts too, so between two readings of the corner the hints stay fresh.
  if (corner.present) state.hints_seen_at = now;
}

// The screen follows the phone when its centre has left it.
void follow_phone_centre(PhoneState& state, const PixelRect& rect, const capture::CapturedFrame& frame,
                         PhoneStepReaders& readers) {
  const double W = frame.w;
  const double centre = rect.x / W + 0.5 * rect.w / W;
  // Moves only when the centre is off by more than half the drawn width. With left 0.70 and width
  // 0.20 the centre is 0.80, so the phone's centre must go below 0.70 or above 0.90; smaller
  // shifts leave the chat still.
  if (std::abs(centre - (state.screen[0] + 0.5 * state.screen[2])) > 0.5 * state.screen[2]) {
    place_screen(state, rect, frame, readers);
  }
}

// "SELECT" clears the view and blocks readings until the hint corner is read without it.
void clear_on_select(PhoneState& state, const HintCorner& corner) {
  // On passes that did not read the corner `select` is false by default, so the remembered value
  // must stand.
  if (corner.read) state.select_seen = corner.select;
  if (!state.select_seen) return;
  state.shown.reset();
  state.shown_since.reset();
  state.pending.reset();
  state.reply.reset();
}

// A held-back reading is shown once kShowGap has passed since the last one.
void show_held_back_reading(PhoneState& state, Instant now) {
  if (!(state.pending && state.shown_since && now - *state.shown_since >= kShowGap)) return;
  state.shown = std::move(state.pending);
  state.pending.reset();
  state.shown_since = now;
}

}  // namespace

bool run_phone_pass(const EngineSetup& setup, const config::Config& settings, const capture::CapturedFrame& frame,
                    const ocr::OcrEngines* recogniser, const std::shared_ptr<PhoneStepReaders>& readers) {
  EngineContext& context = *setup.context;
  const Instant now = context.clocks.steady();
  base::MutexLock lock(context.phone.lock);
  std::optional<PhoneState>& slot = context.phone.state;
  (void)context.phone.threads.reap();

  // Later steps divide by the frame's width and height.
  if (frame.w == 0 || frame.h == 0) return hold_through_loss(setup, slot, now);
  const std::optional<PixelRect> found = readers->find_phone(frame);
  if (!found) return hold_through_loss(setup, slot, now);
  const PixelRect rect = steady_rect(context.phone_rect, *found, now);

  const double x0 = rect.x, y0 = rect.y, x1 = double(rect.x) + rect.w, y1 = double(rect.y) + rect.h;
  std::optional<PhoneInk> ink = readers->find_ink(frame, {PhonePoint{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
  // Written as a negated >= so that a NaN share is also treated as too little ink.
  if (!ink || !(ink->share >= kMinInkShare)) return hold_through_loss(setup, slot, now);

  const HintCorner corner = check_hint_corner(slot, *readers, recogniser, frame, now);
  if (!keep_or_make_state(slot, corner, rect, frame, *readers, now)) return false;
  PhoneState& state = *slot;
  note_sighting(state, corner, now);
  follow_phone_centre(state, rect, frame, *readers);
  take_reply(setup, state, now);
  // After take_reply, so a reply arriving on this pass is wiped as well, and before the held-back
  // reading could be shown.
  clear_on_select(state, corner);
  show_held_back_reading(state, now);

  // Kept outside the condition below, so the tracker gets this pass's ink signature even while a
  // thread is running or "SELECT" blocks readings.
  const bool due = phone_read::reading_due(state.tracker, std::move(ink->signature), now);
  if (due && !state.reply && state.hints_present && !state.select_seen) {
    start_reading(setup, settings, frame, recogniser, readers, state, rect, now);
  }
  publish(setup, phone_view(state), now);
  return true;
}

void reset_phone_pass(EngineContext& context) {
  // Swapped out under the lock and destroyed after its release. Running threads are not joined
  // here; they just lose their reply end.
  std::optional<PhoneState> dropped;
  {
    base::MutexLock lock(context.phone.lock);
    dropped.swap(context.phone.state);
  }
}

bool PhonePassReaders::run_phone_pass(const EngineSetup& setup, const config::Config& settings,
                                      const capture::CapturedFrame& frame, const ocr::OcrEngines* recogniser) {
  {
    base::MutexLock lock(lock_);
    context_ = setup.context;
  }
  return engine::run_phone_pass(setup, settings, frame, recogniser, readers_);
}

void PhonePassReaders::reset_phone_pass() {
  std::shared_ptr<EngineContext> context;
  {
    base::MutexLock lock(lock_);
    // Empty before the first pass or once the engine context is gone; the reset then does nothing.
    // `lock_` is released before the phone lock is taken, so the two are not held together.
    context = context_.lock();
  }
  if (context) engine::reset_phone_pass(*context);
}

// ---- Phone-chat threads ----

ThreadStarter plain_thread_starter() {
  return [](std::function<void()> body) { return std::thread(std::move(body)); };
}

base::Status PhoneChatThreads::start(const ThreadStarter& starter, std::function<void()> body) {
  (void)reap();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The flag is shared with the Running entry and set when the body ends, so reap joins only
  // threads that have nothing but their exit left.
  std::function<void()> marked = [body = std::move(body), done] {
    struct Mark {
      std::atomic<bool>& done;
      ~Mark() { done.store(true); }
    } mark{*done};
    body();
  };
  std::thread thread;
  try {
    thread = starter ? starter(std::move(marked)) : std::thread(std::move(marked));
  } catch (const std::system_error& e) {
    return base::Error("could not start the phone-chat thread", e.what());
  }
  base::MutexLock lock(lock_);
  // The thread may have finished already; its flag is then set and the next reap collects it.
  running_.push_back({std::move(thread), std::move(done)});
  return {};
}

std::size_t PhoneChatThreads::reap() {
  std::vector<Running> finished;
  std::size_t left = 0;
  {
    base::MutexLock lock(lock_);
    // Running threads go to the front and finished ones are moved out behind them, so the joins
    // happen after the lock is released.
    auto split = std::partition(running_.begin(), running_.end(), [](const Running& r) { return !r.done->load(); });
    std::move(split, running_.end(), std::back_inserter(finished));
    running_.erase(split, running_.end());
    left = running_.size();
  }
  for (Running& r : finished) {
    if (r.thread.joinable()) r.thread.join();
  }
  return left;
}

// Waits for the bodies to end by themselves, since nothing here cancels them. The swap leaves the
// list empty, so a second call finds nothing to join.
void PhoneChatThreads::join_all() {
  std::vector<Running> all;
  {
    base::MutexLock lock(lock_);
    all.swap(running_);
  }
  for (Running& r : all) {
    if (r.thread.joinable()) r.thread.join();
  }
}

}  // namespace engine
