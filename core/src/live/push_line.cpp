/*
 * Turns one translated line into a JSON record and puts it last in the shared ring of live lines,
 * under a new id.
 */
#include "live/push_line.h"

#include <algorithm>
#include <string>

#include "memory/segments.h"
#include "text/text.h"

namespace live {

void push_line(capture::LiveLines& live, std::string_view area, std::string_view en,
               const std::vector<memory::Segment>& en_segments, const std::vector<memory::Segment>& segments,
               std::uint64_t at) {
  if (live.off.load(std::memory_order_relaxed)) return;
  const std::string joined = translate::segments_text(segments);
  const std::string_view text = text::trim(joined);
  if (text.empty()) return;
  // A replacement also gets a new id, so a page asking for lines after the old id receives the
  // changed text.
  const std::uint64_t id = live.seq.fetch_add(1) + 1;
  // Erase, append and trim are one update, so a reader of the ring does not find the line missing
  // or twice.
  live.ring.update([&](std::deque<json::Value>& ring) {
    std::erase_if(ring, [&](const json::Value& r) {
      const json::Value* a = r.find("area");
      const json::Value* t = r.find("at");
      return a && a->as_string() && *a->as_string() == area && t && t->as_u64() == at;
    });
    json::Value record = json::Value::object();
    record["id"] = json::Value::u64(id);
    record["at"] = json::Value::u64(at);
    record["area"] = area;
    record["en"] = en;
    record["text"] = text;
    record["en_segs"] = live::segments_json(en_segments);
    record["segs"] = live::segments_json(segments);
    ring.push_back(std::move(record));
    while (ring.size() > kMaxLiveLines) ring.pop_front();
  });
}

}  // namespace live
