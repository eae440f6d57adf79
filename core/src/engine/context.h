#pragma once
// The engine's process-wide records, made once by the application and handed to the engine.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/thread_annotations.h"
#include "engine/area_reading.h"
#include "engine/clock.h"
#include "engine/help_view.h"
#include "engine/perf.h"
#include "engine/phone_state.h"
#include "engine/seams.h"
#include "content_sync/seen.h"

namespace phrasebook {
class Phrasebook;
}

namespace engine {

class PassSteps;

// The debug switches, read once from the environment (QUORVEL_DEBUG, QUORVEL_PHONE_PIECES; any value sets them),
// and where the debug lines go.
struct DebugSwitches {
  bool debug = false;         // the page-script load, the buttons step and the snapshot write debug lines
  bool phone_pieces = false;  // the pass reads the phone with its own step-by-step reader
  std::function<void(std::string_view)> line;  // one debug line; standard error in the program
};

// The switches of this process's environment, debug lines to standard error.
DebugSwitches debug_from_environment();

// The in-game phone's rectangle in frame pixels as the phone readers last accepted it (none: no phone), and when it
// was stored.
struct PhoneRectMemory {
  base::Mutex lock;
  std::optional<ocr::PixelRect> rect QV_GUARDED_BY(lock);
  std::optional<Instant> stored_at QV_GUARDED_BY(lock);
};

// The speaker label that the box translator drew last and when (steady clock); empty at start, never cleared.
struct LastSpeaker {
  base::Mutex m;
  std::string name QV_GUARDED_BY(m);
  std::optional<Instant> at QV_GUARDED_BY(m);
};

// The ink of committed lines by their key, and the ink colours of each area's last line with ink.
struct InkCaches {
  base::Mutex colours_lock;
  base::Mutex lock QV_ACQUIRED_BEFORE(colours_lock);
  std::map<std::string, std::vector<std::pair<std::string, std::string>>, std::less<>> by_line QV_GUARDED_BY(lock);
  std::map<std::string, std::vector<std::string>, std::less<>> colours QV_GUARDED_BY(colours_lock);
};

// The button bar kept by the buttons step: the layout, the page and "present" answer it was read with, when, since
// when no page answers, and whether its one timed reread happened.
struct KeptButtons {
  screens::ScreenLayout layout;
  std::string page;
  json::Value answer;
  Instant read_at{};
  std::optional<Instant> missing_since;
  bool reread_done = false;
};
struct ButtonsMemory {
  base::Mutex lock;
  std::optional<KeptButtons> held QV_GUARDED_BY(lock);
};
// The last "present" answer whose "read" gave no layout, and when.
struct ButtonsMissMemory {
  base::Mutex lock;
  std::optional<std::pair<json::Value, Instant>> miss QV_GUARDED_BY(lock);
};

// The chat panel as last read: its small look and rectangle then, and the message (none: found but not read).
struct ChatRecord {
  std::vector<std::uint8_t> small;
  PixelRect rect;
  std::optional<ChatReading> reading;
};
// The chat panel's last reading, kept by the chat step (engine/chat_step.h); none after a clear.
struct ChatMemory {
  base::Mutex lock;
  std::optional<ChatRecord> record QV_GUARDED_BY(lock);
};

// The step-by-step phone reader's memories (engine/phone_pieces.h), each behind its own lock; all empty at start.
// When a title piece was last seen: a reading without one is shown for 3 s after it.
struct PhoneTitleMemory {
  base::Mutex lock;
  std::optional<Instant> seen QV_GUARDED_BY(lock);
};
// The last reading's corners that were found (in the frame) and usable (in the picture read), and when: they stand in
// for lost corners for 1.5 s.
struct PhoneCorners {
  std::array<PhonePoint, 4> frame{};
  std::array<PhonePoint, 4> picture{};
  Instant stored{};
};
struct PhoneQuadMemory {
  base::Mutex lock;
  std::optional<PhoneCorners> corners QV_GUARDED_BY(lock);
};
// Per sender name the English text and the translation last shown for it, so that a sender's line keeps its
// translation while it is read with slips. Taken after the memory's and the menu translations' locks. Emptied before
// a new name when it holds kContactNames (misread names would otherwise add up over a long play).
inline constexpr std::size_t kContactNames = 256;
struct ContactMemo {
  base::Mutex lock;
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> names QV_GUARDED_BY(lock);
};
// What the phone reader accepted in this pass, for the view that completes the pass's phone step; written and taken
// by the reader thread.
struct AcceptedPhone {
  PixelRect phone;
  PhoneReading reading;
  std::vector<PhonePiece> pieces;  // the final pieces
  double slant = 0;
  PhoneCorners corners;            // the corners used
  bool frame_found = false;
  bool picture_usable = false;
};

struct EngineContext {
  explicit EngineContext(Clocks c = {}, DebugSwitches d = {})
      : clocks(std::move(c)),
        perf(clocks),
        debug(std::move(d)) {}
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;

  Clocks clocks;
  perf::PerfCounters perf;
  AreaReadingCache area_cache;  // the last reading of each area, behind its own lock
  DebugSwitches debug;
  EngineSeams seams;  // the modules the pass drives
  std::atomic<std::uint64_t> pass_number{0};  // passes that reached the area loop
  PhoneRectMemory phone_rect;
  InkCaches ink;
  // The pass's steps after its set-up; none: the neutral steps.
  std::shared_ptr<PassSteps> steps;
  LastSpeaker last_speaker;
  HelpSeen help_seen;  // when a pass last produced a help view
  // The lines met offline that nothing could translate, and the flag of a translation that worked offline.
  tesmir_seen::SeenLines offline_seen;
  // The program's phrasebook (the translation context's, which outlives the engine); none: no phrasebook.
  const phrasebook::Phrasebook* phrasebook = nullptr;
  ButtonsMemory buttons;
  ButtonsMissMemory buttons_miss;
  ChatMemory chat;
  PhoneTitleMemory phone_title;
  PhoneQuadMemory phone_quad;
  ContactMemo contacts;
  std::optional<AcceptedPhone> accepted_phone;  // reader thread only
  // The phone step's state, the local translator and the phone-chat threads. Last, so that it goes first: its threads
  // use the members above, and are joined before those go.
  PhoneContext phone;
};

}  // namespace engine
