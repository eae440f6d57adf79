#pragma once
// The "help" event: the translated help box shown, kept through a short absence, and withdrawn.

#include <mutex>
#include <optional>

#include "base/thread_annotations.h"
#include "engine/clock.h"
#include "engine/menu_text.h"
#include "helpbox/reader.h"
#include "json/value.h"
#include "shared/engine_shared.h"
#include "shared/event_sink.h"

namespace engine {

// When a pass last produced a help view; none before the first.
struct HelpSeen {
  base::Mutex lock;  // taken before EngineShared.help
  std::optional<Instant> at QV_GUARDED_BY(lock);
};

// How long a help box that vanished stays shown.
inline constexpr std::chrono::milliseconds kHelpKeep{400};

// The view of a reading, its text translated as a menu text; nothing while the translation is not known. The caller
// holds the memory's and the menu translations' locks.
std::optional<json::Value> build_help_view(const helpbox::HelpBoxRead& read, const helpbox::Frame& frame,
                                           MenuContext& ctx);

// One pass's outcome: a view is stored and emitted when it differs from the one shown, and stamps the time; without
// one, a shown view stays while at most 0.4 s have passed since the last view, else "help" is emitted with null.
void show_help(HelpSeen& seen, capture::EngineShared& shared, capture::EventSink& sink,
               std::optional<json::Value> view, Instant now);

// Withdraws the help view at once: nothing happens when none is shown; else the view and the cached reading go and
// "help" is emitted with null.
void clear_help(capture::EngineShared& shared, capture::EventSink& sink);

}  // namespace engine
