/*
 * Turns finished, recoloured and vanished lines into what is drawn for each area and for how long.
 * Each cycle first applies the queued jobs to CoverTables and lets the clock decide, which yields
 * a list of actions, then carries these out through the sink and the shared values. Numbers and
 * times live in pending_lines and showing, the events themselves in pending_events and
 * shown_events, linked by area and number. A waiting line becomes visible in two moves: expire
 * shifts its number to showing, then show shifts its event to shown_events.
 */
#include "engine/cover_worker.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>

#include "engine/covers.h"
#include "live/push_line.h"
#include "memory/segments.h"
#include "phone/tidy.h"
#include "text/text.h"

namespace engine {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A line shown at 0 ms whose successor was read at 200 ms stays until the first tick at or after
// 600 ms; a boxed successor does not wait.
constexpr milliseconds kMinShown{600};
constexpr seconds kClearAfterGone{1};
constexpr seconds kGoneKept{3600};
constexpr milliseconds kTick{40};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void on_line(CoverTables& t, CoverJob::Line& job) {
  if (job.number <= t.reset_floor) return;
  const std::string area = job.event.area;
  t.pending_lines[area] = {job.number, job.read_at};
  if (job.boxed) t.boxed.insert(area);
  t.pending_events.insert_or_assign(area, PendingEvent{job.number, std::move(job.event), job.ride});
}

// A pending line takes just the new segments and is shown with them later; a line on display must
// be sent again. A number matching neither is ignored, so a late recolour cannot overwrite a newer
// line.
void on_recolour(CoverTables& t, CoverJob::Recolour& job, std::vector<DisplayAction>& actions) {
  const std::string& area = job.event.area;
  if (auto it = t.pending_events.find(area); it != t.pending_events.end() && it->second.number == job.number) {
    it->second.event.segments = std::move(job.event.segments);
    return;
  }
  auto it = t.shown_events.find(area);
  if (it == t.shown_events.end() || it->second.first != job.number) return;
  // The slots given when the line was shown are kept, so new colours do not move it.
  job.event.slots = it->second.second.slots;
  job.event.slot_run = it->second.second.slot_run;
  it->second.second = job.event;
  actions.push_back({DisplayAction::Reshow{area, std::move(job.event)}});
}

void on_gone(CoverTables& t, const CoverJob::Gone& job) {
  t.gone[{job.area, job.number}] = job.at;
  if (auto it = t.showing.find(job.area); it != t.showing.end() && it->second.number < job.number) {
    t.gone.try_emplace({job.area, it->second.number}, job.at);
  }
}

void on_reset(CoverTables& t, const CoverJob::Reset& job, std::vector<DisplayAction>& actions) {
  t.pending_events.clear();
  t.shown_events.clear();
  actions.push_back({DisplayAction::ClearCovers{}});
  t.reset_floor = std::max(t.reset_floor, job.number);
  t.pending_lines.clear();
  for (const auto& [area, line] : t.showing) actions.push_back({DisplayAction::Clear{area}});
  t.showing.clear();
}

// Ends the area's present state: a pending line takes over, else the line on display is cleared
// once its text has been gone for 1 s. Gone at 10.0 s, it is cleared from 11.0 s on; before that
// the call changes nothing.
void expire(CoverTables& t, const std::string& area, Instant now, std::vector<DisplayAction>& actions) {
  if (auto p = t.pending_lines.find(area); p != t.pending_lines.end()) {
    const PendingLine line = p->second;
    t.pending_lines.erase(p);
    t.boxed.erase(area);
    t.showing[area] = {line.number, now, line.read_at};
    actions.push_back({DisplayAction::Show{area, line.number}});
    return;
  }
  auto s = t.showing.find(area);
  if (s == t.showing.end()) return;
  auto g = t.gone.find({area, s->second.number});
  if (g == t.gone.end() || now < g->second + kClearAfterGone) return;
  t.showing.erase(s);
  actions.push_back({DisplayAction::Clear{area}});
}

void tick(CoverTables& t, Instant now, std::vector<DisplayAction>& actions) {
  // The names are collected first because expire inserts into and erases from the maps.
  std::set<std::string> areas;
  for (const auto& [area, line] : t.showing) areas.insert(area);
  for (const auto& [area, line] : t.pending_lines) areas.insert(area);
  for (const std::string& area : areas) {
    const auto s = t.showing.find(area);
    if (s == t.showing.end()) {
      expire(t, area, now, actions);
      continue;
    }
    const auto pending = t.pending_lines.find(area);
    if (pending != t.pending_lines.end() && t.boxed.contains(area)) {
      expire(t, area, now, actions);
      continue;
    }
    // The moment the line on display lost its claim: its text's gone time, or else the read time
    // of a pending line with a higher number. With neither it stays, and a lower-numbered pending
    // line waits.
    std::optional<Instant> end;
    if (auto g = t.gone.find({area, s->second.number}); g != t.gone.end()) {
      end = g->second;
    } else if (pending != t.pending_lines.end() && pending->second.number > s->second.number) {
      end = pending->second.read_at;
    }
    if (!end) continue;
    if (now >= std::max(*end, s->second.shown_at + kMinShown)) expire(t, area, now, actions);
  }
  // Whole seconds are compared, so a record goes at 3600 s. Without this the table would keep an
  // entry for each line that vanished.
  std::erase_if(t.gone, [&](const auto& entry) {
    return std::chrono::duration_cast<seconds>(now - entry.second) >= kGoneKept;
  });
}

// The texts of the segments split into lines at untagged "\n" segments.
std::vector<std::string> segment_lines(const std::vector<memory::Segment>& segments) {
  std::vector<std::string> lines(1);
  for (const memory::Segment& s : segments) {
    if (!s.tag && s.text == "\n") {
      lines.emplace_back();
    } else {
      lines.back() += s.text;
    }
  }
  return lines;
}

bool has_arabic(std::string_view s) {
  return text::any_char(s, [](char32_t c) { return c >= 0x0600 && c <= 0x06FF; });
}

// One segment with Arabic puts all the non-icon segments through the tidying, those without Arabic
// too. Each is cut at its line breaks, which are put back unchanged.
void tidy_segments(std::vector<memory::Segment>& segments) {
  const bool arabic = std::any_of(segments.begin(), segments.end(),
                                  [](const memory::Segment& s) { return !s.is_icon() && has_arabic(s.text); });
  if (!arabic) return;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    memory::Segment& seg = segments[i];
    if (seg.is_icon()) continue;
    std::string tidied;
    for (std::size_t pos = 0;;) {
      const std::size_t nl = seg.text.find('\n', pos);
      const std::string_view line =
          std::string_view(seg.text).substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
      if (pos > 0) tidied += '\n';
      tidied += phone::tidy_rtl_line(line, i, segments.size(), seg.text.size());
      if (nl == std::string::npos) break;
      pos = nl + 1;
    }
    if (tidied != seg.text) seg.text = std::move(tidied);
  }
}

void show(CoverTables& t, const DisplayAction::Show& a, capture::EventSink& sink, capture::EngineShared& shared,
          const Clocks& clocks) {
  auto pending = t.pending_events.find(a.area);
  if (pending == t.pending_events.end() || pending->second.number != a.number) return;
  PendingEvent p = std::move(pending->second);
  t.pending_events.erase(pending);
  LineEvent& event = p.event;
  if (p.ride) {
    LineSlots& table = t.slots[a.area];
    std::vector<std::string> en_lines = segment_lines(event.en_segments);
    const std::vector<std::string> tr_lines = segment_lines(event.segments);
    // Slots are given per line only if both texts have the same number of lines, at least two.
    // Three English lines against two translated ones fall back to the whole English text as a
    // single entry.
    if (en_lines.size() < 2 || tr_lines.size() != en_lines.size()) en_lines = {event.en};
    SlotAssignment placed = pair_cover_boxes(table, en_lines, clocks.steady());
    event.slots = std::move(placed.slots);
    event.slot_run = placed.run;
  } else {
    t.slots.erase(a.area);
  }
  tidy_segments(event.segments);
  const std::string text = translate::segments_text(event.segments);
  json::Value on_screen = json::Value::object();
  on_screen["en"] = event.en;
  on_screen["ar"] = text::trim(text);
  shared.on_screen.update([&](auto& m) { m.insert_or_assign(a.area, std::move(on_screen)); });
  const json::Value line = write_line_event(event);
  // The cover's removal and its event stay together under the cover lock (step 7 to the "cover" event).
  std::lock_guard events(shared.cover_events);
  bool removed = false;
  shared.shown.update([&](auto& shown) {
    shown.insert_or_assign(a.area, line);
    shared.covers.update([&](auto& covers) {
      auto c = covers.find(a.area);
      if (c == covers.end()) return;
      const json::Value* seq = c->second.find("seq");
      if (seq && seq->is_u64() && seq->get_u64() >= 1 && seq->get_u64() <= a.number) {
        covers.erase(c);
        removed = true;
      }
    });
  });
  live::push_line(shared.live, a.area, event.en, event.en_segments, event.segments, event.at);
  sink.emit("translation", line);
  t.shown_events.insert_or_assign(a.area, std::make_pair(a.number, std::move(event)));
  // Sent after the translation, so a listener has the new text before the cover goes.
  if (removed) {
    json::Value payload = json::Value::object();
    payload["area"] = a.area;
    payload["cover"] = json::Value();
    sink.emit("cover", std::move(payload));
  }
}

void clear(CoverTables& t, const std::string& area, capture::EventSink& sink, capture::EngineShared& shared) {
  // The slots are emptied but the area's entry stays; show erases it when a line does not ride.
  if (auto s = t.slots.find(area); s != t.slots.end()) s->second.slots.clear();
  shared.on_screen.update([&](auto& m) { m.erase(area); });
  shared.shown.update([&](auto& m) { m.erase(area); });
  t.shown_events.erase(area);
  LineEvent empty;
  empty.area = area;
  sink.emit("translation", write_line_event(empty));
}

void reshow(const DisplayAction::Reshow& a, capture::EventSink& sink, capture::EngineShared& shared) {
  const json::Value line = write_line_event(a.event);
  shared.shown.update([&](auto& m) { m.insert_or_assign(a.area, line); });
  live::push_line(shared.live, a.area, a.event.en, a.event.en_segments, a.event.segments, a.event.at);
  sink.emit("translation", line);
}

}  // namespace

std::vector<DisplayAction> cover_cycle(CoverTables& tables, std::vector<CoverJob> jobs, Instant now) {
  std::vector<DisplayAction> actions;
  for (CoverJob& job : jobs) {
    std::visit(Overloaded{[&](CoverJob::Line& j) { on_line(tables, j); },
                          [&](CoverJob::Recolour& j) { on_recolour(tables, j, actions); },
                          [&](CoverJob::Gone& j) { on_gone(tables, j); },
                          [&](CoverJob::Reset& j) { on_reset(tables, j, actions); }},
               job.kind);
  }
  tick(tables, now, actions);
  return actions;
}

void carry_out(CoverTables& tables, std::vector<DisplayAction> actions, capture::EventSink& sink,
               capture::EngineShared& shared, const Clocks& clocks) {
  for (DisplayAction& action : actions) {
    std::visit(Overloaded{[&](DisplayAction::Show& a) { show(tables, a, sink, shared, clocks); },
                          [&](DisplayAction::Clear& a) { clear(tables, a.area, sink, shared); },
                          [&](DisplayAction::ClearCovers&) {
                            // The names are copied first, as emit_cover changes the map being
                            // walked.
                            std::vector<std::string> areas;
                            shared.covers.with([&](const auto& covers) {
                              for (const auto& [area, cover] : covers) areas.push_back(area);
                            });
                            for (const std::string& area : areas) emit_cover(sink, shared, area, std::nullopt);
                          },
                          [&](DisplayAction::Reshow& a) { reshow(a, sink, shared); }},
               action.kind);
  }
}

void run_cover_worker(std::shared_ptr<capture::EventSink> sink, Receiver<CoverJob> receiver,
                      std::shared_ptr<capture::EngineShared> shared, Clocks clocks) {
  CoverTables tables;
  for (;;) {
    std::vector<CoverJob> jobs;
    std::optional<CoverJob> job;
    // A wait that ends without a message still leads to a cycle, since the minimum time and the
    // clearing depend on ticks.
    if (receiver.recv_for(kTick, job) == RecvStatus::Closed) return;
    if (job) jobs.push_back(std::move(*job));
    while (receiver.try_recv(job) == RecvStatus::Message) jobs.push_back(std::move(*job));
    try {
      // After an exception the rest of this cycle's actions are lost, while the tables keep the
      // changes made so far.
      carry_out(tables, cover_cycle(tables, std::move(jobs), clocks.steady()), *sink, *shared, clocks);
    } catch (const std::exception& e) {
      std::cerr << "[engine] cover worker: a cycle failed: " << e.what() << "\n";
    } catch (...) {
      std::cerr << "[engine] cover worker: a cycle failed\n";
    }
  }
}

}  // namespace engine
