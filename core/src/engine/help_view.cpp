/*
 * Turns a help box reading into its translated view and keeps the shared shown view in step,
 * emitting "help" only when what is shown changes.
 */
#include "engine/help_view.h"

#include "helpbox/view.h"

namespace engine {

std::optional<json::Value> build_help_view(const helpbox::HelpBoxRead& read, const helpbox::Frame& frame,
                                           MenuContext& ctx) {
  auto ar = translate_menu_text(ctx, MenuReading{read.text, read.lines});
  if (!ar) return std::nullopt;
  return helpbox::help_view(read, frame, *ar);
}

void show_help(HelpSeen& seen, capture::EngineShared& shared, capture::EventSink& sink,
               std::optional<json::Value> view, Instant now) {
  base::MutexLock seen_lock(seen.lock);
  const std::optional<Instant> last = seen.at;
  if (view) seen.at = now;
  shared.help.update([&](std::optional<json::Value>& shown) {
    if (view) {
      // The time is already stamped above, so an unchanged box extends its stay without a second
      // event.
      if (shown == view) return;
      shown = *view;
      sink.emit("help", std::move(*view));
      return;
    }
    if (!shown) return;
    // With the last view at 1000 ms, a pass without one at 1400 ms keeps the box and one at 1401
    // ms withdraws it.
    if (last && now - *last <= kHelpKeep) return;
    shown.reset();
    sink.emit("help", json::Value());
  });
}

void clear_help(capture::EngineShared& shared, capture::EventSink& sink) {
  shared.help.update([&](std::optional<json::Value>& shown) {
    if (!shown) return;
    shown.reset();
    shared.help_box.set(std::nullopt);
    sink.emit("help", json::Value());
  });
}

}  // namespace engine
