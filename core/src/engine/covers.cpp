/*
 * Changes the covers and the recognised screen in the shared values, sends the matching event, and
 * tells whether a job is still its area's newest.
 */
#include "engine/covers.h"

#include <utility>

namespace engine {

void emit_cover(capture::EventSink& sink, capture::EngineShared& shared, const std::string& area,
                std::optional<json::Value> cover) {
  std::lock_guard events(shared.cover_events);
  // The lambda's result tells whether the map changed; clearing an absent cover or setting an
  // equal one ends without an event.
  const bool changed = shared.covers.update([&](std::map<std::string, json::Value>& covers) {
    auto it = covers.find(area);
    if (!cover) {
      if (it == covers.end()) return false;
      covers.erase(it);
      return true;
    }
    if (it != covers.end() && it->second == *cover) return false;
    covers.insert_or_assign(area, *cover);
    return true;
  });
  if (!changed) return;
  json::Value payload = json::Value::object();
  payload["area"] = area;
  payload["cover"] = cover ? std::move(*cover) : json::Value();
  sink.emit("cover", std::move(payload));
}

void clear_screen(capture::EventSink& sink, capture::EngineShared& shared, LatestJobs& latest,
                  std::optional<screens::ScreenLayout>& kept) {
  kept.reset();
  {
    base::MutexLock lock(latest.m);
    // Without its entry, memory_entry_is_current answers false for "__screen_reason", so a job
    // still under way no longer counts as current.
    latest.numbers.erase("__screen_reason");
  }
  shared.screen_shown.store(false);
  shared.screen_layout.set(std::nullopt);
  shared.private_rects.set({});
  shared.screen_reason.set(json::Value::array());
  sink.emit("screen", json::Value());
}

bool memory_entry_is_current(LatestJobs& latest, std::string_view area, std::uint64_t number) {
  // Needs no entry in the map, so the lock is not taken.
  if (area == "__menu") return true;
  base::MutexLock lock(latest.m);
  auto it = latest.numbers.find(area);
  return it != latest.numbers.end() && it->second == number;
}

}  // namespace engine
