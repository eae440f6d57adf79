/*
 * Writes a line event as one JSON object, with segment lists delegated to the shared segment
 * writer and box fractions turned into four-number arrays.
 */
#include "engine/line_event.h"

#include "memory/segments.h"

namespace engine {

namespace {

json::Value box_json(const BoxFraction& box) {
  json::Array a;
  a.reserve(box.size());
  for (double d : box) a.emplace_back(d);  // a value that is not finite becomes null
  return json::Value(std::move(a));
}

}  // namespace

json::Value write_line_event(const LineEvent& event) {
  json::Object o;
  o.emplace("area", event.area);
  o.emplace("en", event.en);
  o.emplace("en_segments", live::segments_json(event.en_segments));
  o.emplace("segments", live::segments_json(event.segments));
  o.emplace("stats", event.stats);
  o.emplace("error", event.error ? json::Value(*event.error) : json::Value());
  o.emplace("line_h", json::Value(event.line_h));
  o.emplace("text_box", event.text_box ? box_json(*event.text_box) : json::Value());
  // A missing text box is written as null, but a missing game box leaves its key out, so a reader
  // has to handle both forms.
  if (event.game_box) o.emplace("game_box", box_json(*event.game_box));
  o.emplace("cached", event.cached);
  o.emplace("at", json::Value::u64(event.at));
  if (!event.slots.empty()) {
    json::Array slots;
    slots.reserve(event.slots.size());
    for (std::uint32_t s : event.slots) slots.emplace_back(s);
    o.emplace("slots", std::move(slots));
  }
  // Tested apart from the slot list: 0 means not yet assigned, so a reader that finds this key can
  // rely on a real run.
  if (event.slot_run != 0) o.emplace("slot_run", json::Value::u64(event.slot_run));
  return json::Value(std::move(o));
}

}  // namespace engine
