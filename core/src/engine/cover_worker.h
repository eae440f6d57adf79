#pragma once
// The cover worker: decides what the overlay shows for each area and for how long. A translated line is held back
// until the line on display has been up for 600 ms, then shown ("translation"); an area is cleared 1 s after its game
// text went. Showing a line also feeds the live lines and the shared "on_screen" and "shown" values and takes away the
// area's cover once the line replaces it. Riding areas keep each line in its slot.
//
// One cycle is cover_cycle (jobs and now in, actions out, no side effects) followed by carry_out; the worker's loop
// runs a cycle at least every 40 ms.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/channel.h"
#include "engine/clock.h"
#include "engine/line_event.h"
#include "engine/line_slots.h"
#include "shared/engine_shared.h"
#include "shared/event_sink.h"

namespace engine {

struct CoverJob {
  // A finished line for its area (the event's "area").
  struct Line {
    LineEvent event;
    Instant read_at{};
    std::uint64_t number = 0;
    bool boxed = false;  // replaces the line on display at the next tick
    bool ride = false;   // the translation rides along with its English lines (slots)
  };
  // New translated segments for a line that is pending or on display under the same number.
  struct Recolour {
    LineEvent event;
    std::uint64_t number = 0;
  };
  // The area's text of line `number` (and of any older line on display) counts as gone from `at`.
  struct Gone {
    std::string area;
    Instant at{};
    std::uint64_t number = 0;
  };
  // Everything is cleared; lines numbered up to `number` are dropped from now on.
  struct Reset {
    std::uint64_t number = 0;
  };
  std::variant<Line, Recolour, Gone, Reset> kind;
};

struct ShownLine {
  std::uint64_t number = 0;
  Instant shown_at{};
  Instant read_at{};
};

struct PendingLine {
  std::uint64_t number = 0;
  Instant read_at{};
};

struct PendingEvent {
  std::uint64_t number = 0;
  LineEvent event;
  bool ride = false;
};

// The worker's own tables; owned by its thread, never shared.
struct CoverTables {
  std::map<std::string, ShownLine> showing;
  std::map<std::string, PendingLine> pending_lines;
  std::map<std::string, PendingEvent> pending_events;  // at most one per area
  std::set<std::string> boxed;
  std::map<std::pair<std::string, std::uint64_t>, Instant> gone;
  std::map<std::string, std::pair<std::uint64_t, LineEvent>> shown_events;  // as last emitted
  std::map<std::string, LineSlots> slots;
  std::uint64_t reset_floor = 0;
};

struct DisplayAction {
  struct Show {
    std::string area;
    std::uint64_t number = 0;
  };
  struct Clear {
    std::string area;
  };
  struct ClearCovers {};  // a reset: every cover goes
  struct Reshow {         // a recoloured line on display is sent again
    std::string area;
    LineEvent event;
  };
  std::variant<Show, Clear, ClearCovers, Reshow> kind;
};

// Handles the jobs in arrival order, then runs the tick at `now`; returns the actions to carry out, a reset's first.
std::vector<DisplayAction> cover_cycle(CoverTables& tables, std::vector<CoverJob> jobs, Instant now);

// Carries out the actions in order through the sink and the shared values.
void carry_out(CoverTables& tables, std::vector<DisplayAction> actions, capture::EventSink& sink,
               capture::EngineShared& shared, const Clocks& clocks);

// The worker's body: runs cycles until every sender is gone and every message is worked off, then returns without an
// event. A cycle that throws is logged as an [engine] line and the worker goes on.
void run_cover_worker(std::shared_ptr<capture::EventSink> sink, Receiver<CoverJob> receiver,
                      std::shared_ptr<capture::EngineShared> shared, Clocks clocks);

}  // namespace engine
