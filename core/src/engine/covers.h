#pragma once
// Covers (the placeholders over game text whose translation is on its way), the newest job of each area, and the
// screen clear. Every change leaves as an event through the sink.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/thread_annotations.h"
#include "json/value.h"
#include "screens/layout.h"
#include "shared/engine_shared.h"
#include "shared/event_sink.h"

namespace engine {

// The number of the newest job sent for each area.
struct LatestJobs {
  base::Mutex m;
  std::map<std::string, std::uint64_t, std::less<>> numbers QV_GUARDED_BY(m);
};

// Whether a job of `area` numbered `number` is still the area's newest: always for "__menu"; else exactly when the
// map holds that number for the area (an area without an entry is not current).
bool memory_entry_is_current(LatestJobs& latest, std::string_view area, std::uint64_t number);

// Sets (a cover) or clears (none) an area's cover and emits "cover" {"area", "cover": the new value or null} when the
// map changed (JSON equality). The map's change and its event happen under `cover_events`, so the last event of an
// area always equals the map.
void emit_cover(capture::EventSink& sink, capture::EngineShared& shared, const std::string& area,
                std::optional<json::Value> cover);

// The recognised screen went away: the kept layout is dropped, "__screen_reason" leaves `latest`, the screen flag,
// layout and private rectangles are cleared, the reason becomes [], and "screen" is emitted with null.
void clear_screen(capture::EventSink& sink, capture::EngineShared& shared, LatestJobs& latest,
                  std::optional<screens::ScreenLayout>& kept);

}  // namespace engine
