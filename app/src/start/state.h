// The start record: how the last start of the program went, kept in start-state.txt in the data folder, and the
// little process-wide state that the start guard sets once and the crash catchers read (the data folder, whether
// the main page came up, whether this start runs with the GPU off).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// In namespace app: one of the main program's own pieces, which name each other without a prefix.
namespace app {

// The program's version as the start record and the error reports write it.
inline constexpr std::string_view kStartVersion = "0.2.16";

// Whole seconds since the Unix epoch; none when the clock cannot be read (earlier than the epoch).
using Clock = std::function<std::optional<std::uint64_t>()>;
std::optional<std::uint64_t> system_now();

struct StartState {
  std::string state;  // "starting", "shown", "closed", "failed" or empty
  std::uint64_t time = 0;
  std::uint32_t counter = 0;
  bool gpu_off = false;
  std::string version;
  friend bool operator==(const StartState&, const StartState&) = default;
};

// The record read from its text: the first five words; a missing or malformed field reads empty, 0 or false.
StartState parse_start_state(std::string_view text);
// "{state} {time} {counter} {gpu_off 1|0} {version}", no line break.
std::string format_start_state(const StartState& s);

// What the start guard decides from the stored record.
struct StartDecision {
  std::uint32_t counter = 0;
  bool gpu_off = false;
};
// A stored "starting" 31 s or more old counts as one more failed start; the fallback is on from two failed starts,
// or when the previous finished start of this version already ran with it.
StartDecision decide_start(const StartState& stored, std::optional<std::uint64_t> now);

// ---- process-wide start state (set once by the start guard) ----

// Sets the data folder unless it is set already. Also remembers the program file for relaunches.
void set_start_data_dir(const std::filesystem::path& dir);
// The data folder; empty until set.
const std::filesystem::path& start_data_dir();
bool start_shown();
bool start_safe();
void set_start_safe(bool on);
// The clock of the start-state writers (the system clock unless a test sets another).
void set_start_clock(Clock clock);
std::optional<std::uint64_t> start_now();

// ---- the record's writers ----

StartState read_start_state();
// Saves the line as the whole of start-state.txt (atomically); failures are ignored.
void write_start_state(const std::string& line);
// The start guard's write of this start's "starting" line: as write_start_state, keeping the file's earlier text so
// that `undo_start_record` can put it back.
void begin_start_record(const std::string& line);
// Puts back the record that `begin_start_record` replaced (removes start-state.txt when there was none); nothing when
// this process began no record. For a start that ends before it could open its window, through no fault of the
// program (no display): it counts as neither a start nor a failed start.
void undo_start_record();
// The first call of a process writes "shown" and sets the shown flag; later calls do nothing.
void mark_start_shown();
void mark_start_closed();
void mark_start_failed();

// start-error.txt: "{message}\n{now} v{version} shown={} safe={}\n", saved atomically; nothing without a data folder.
void write_start_error(std::string_view message);
// The text written for a message (exposed for the crash filter, which builds it without allocating).
std::string start_error_text(std::string_view message, std::uint64_t now, bool shown, bool safe);

// Starts the program's own file again with the single argument "--start-failed" (failed) or "--crashed", without
// waiting; nothing happens when it cannot be started.
void relaunch_for_report(bool failed);

}  // namespace app
