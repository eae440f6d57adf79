/*
 * Keeps the chat panel's message on the "phone" channel in step with the screen. chat_view finds
 * the panel, reuses or renews the reading stored in the engine context, and has the view built
 * from a copy of it. chat_panel_step then publishes the view when it differs from the last value,
 * or clears an old one. The chat lock is released before memory and the menu translations are
 * taken, and is taken again inside the phone update when clearing.
 */
#include "engine/chat_step.h"

#include <cstdlib>

#include "config/types.h"
#include "engine/chat_view.h"
#include "engine/help_step.h"
#include "screens/frame_tests.h"

namespace engine {

namespace {

// Subtracts the smaller from the larger, as an unsigned difference would wrap round below zero.
std::uint32_t gap(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

// Steps 2 to 4: the view of this pass's panel, or none.
std::optional<json::Value> chat_view(PassRun& run) {
  EngineContext& context = *run.engine.setup.context;
  PhoneReaders& readers = *context.seams.phone;
  const capture::CapturedFrame& frame = run.frame;
  const Pixels pixels{frame.pixels, frame.w, frame.h};
  const std::optional<PixelRect> panel = readers.find_chat_panel(pixels);
  if (!panel || frame.w == 0 || frame.h == 0) return std::nullopt;
  const double W = frame.w, H = frame.h;
  const screens::Look small = screens::crop_small(screens::FrameView{frame.pixels, frame.w, frame.h},
                                                  screens::Rect{panel->x / W, panel->y / H, panel->w / W, panel->h / H});
  std::optional<ChatReading> copy;
  {
    base::MutexLock lock(context.chat.lock);
    std::optional<ChatRecord>& record = context.chat.record;
    bool reuse = false;
    if (record) {
      const PixelRect& old = record->rect;
      // Compared with the place where the panel was last read, which reuse does not update. A
      // panel drifting 5 pixels a pass is at 5, 10 and then 15, so the third pass reads it again.
      if (gap(panel->x, old.x) <= 12 && gap(panel->y, old.y) <= 12 && gap(panel->w, old.w) <= 12 &&
          gap(panel->h, old.h) <= 12) {
        const std::size_t n = std::min(small.size(), record->small.size());
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += std::abs(int(small[i]) - int(record->small[i]));
        // Whole-number average difference: over 1000 samples a sum of 5999 gives 5 and keeps the
        // reading, 6000 gives 6 and does not. The max avoids dividing by zero.
        reuse = sum / std::max<std::size_t>(small.size(), 1) < 6;
      }
    }
    if (!reuse) {
      std::optional<ChatReading> read;
      if (run.recogniser) {
        read = readers.read_chat(&pick_for(run.settings, *run.recogniser, "bubble"), pixels, *panel);
      }
      // Stored even when nothing was read, so a panel without a result is not tried again each
      // pass while it stays the same.
      record = ChatRecord{small, *panel, std::move(read)};
    }
    if (record->reading) {
      copy = record->reading;
      copy->rect = *panel;
    }
  }
  if (!copy) return std::nullopt;
  // Held until the view is built, because the context below refers to this memory.
  auto memory = run.engine.setup.memory->lock();
  std::optional<json::Value> view;
  run.engine.setup.shared->menu_translations.update([&](capture::MenuTranslations& translations) {
    MenuContext ctx{*memory, translations, run.state.requested, run.state.job_counter, run.engine.translate,
                    run.started};
    view = build_chat_view(ctx, run.settings.target_lang, frame, std::move(*copy));
  });
  return view;
}

}  // namespace

json::Value chat_phone_value(json::Value view) {
  json::Object wrapped;
  wrapped.emplace("chat", std::move(view));
  return json::Value(std::move(wrapped));
}

void chat_panel_step(PassRun& run, bool phone_handled) {
  const config::Config& cfg = run.settings;
  const bool wanted = cfg.phone_bubble.value_or(cfg.phone_text);
  std::optional<json::Value> view;
  if (!phone_handled && wanted && run.game == config::kBuiltinGame) view = chat_view(run);

  EngineContext& context = *run.engine.setup.context;
  capture::EngineShared& shared = *run.engine.setup.shared;
  capture::EventSink& sink = *run.engine.setup.sink;
  shared.phone.update([&](std::optional<json::Value>& last) {
    if (view) {
      // Refreshed before the equality test, so an unchanged message stays up without being sent
      // again.
      shared.phone_seen_at.set(run.started);
      json::Value value = chat_phone_value(std::move(*view));
      if (last && *last == value) return;
      last = value;
      shared.phone_shown.store(true);
      sink.emit("phone", std::move(value));
      return;
    }
    // The phone pass owns the value this time, so its absence here is no reason to clear it.
    if (phone_handled) return;
    const auto seen = shared.phone_seen_at.get();
    if ((!seen || run.started - *seen > kChatKeep) && last) {
      last.reset();
      {
        // Forgets the reading along with the value, so a panel that comes back is read afresh.
        base::MutexLock lock(context.chat.lock);
        context.chat.record.reset();
      }
      shared.phone_shown.store(false);
      sink.emit("phone", json::Value());
    }
  });
}

}  // namespace engine
