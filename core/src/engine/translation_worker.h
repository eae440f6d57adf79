#pragma once
// The translation worker: takes the jobs that the pass sends, drops those a newer job of the same area has
// overtaken, translates each line piece by piece with the box translator (memory first, then the translator),
// records timings and delivers the line: to the cover worker, or straight out as "translation" when it failed or is a
// screen's reason text; a game menu's item ("__menu") fills the shared menu translations instead. Jobs wait in the
// worker's own queues while it is busy: lines first in, first out, menu items newest first.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "config/types.h"
#include "engine/box_translator.h"
#include "engine/channel.h"
#include "engine/cover_worker.h"
#include "engine/covers.h"
#include "engine/jobs.h"
#include "engine/one_line.h"
#include "engine/pass.h"
#include "engine/translator_seam.h"
#include "memory/memory.h"

namespace engine {

// A piece the memory does not know, met without a translator.
struct PieceMiss {
  bool operator==(const PieceMiss&) const = default;
};
using PieceResult = std::variant<std::vector<memory::Segment>, base::Error, PieceMiss>;

struct JobPieces {
  std::vector<PieceResult> results;  // one per piece (one for a one-piece job)
  bool all_cached = true;
  // With a translator, a piece holding no word of a game's line (holds_game_word) is not translated: it is a miss
  // mark. True when that left out every piece.
  bool no_game_text = false;
};

// Each piece's text (its entry of `texts` when not empty; a one-piece job's own text; else the piece's) through the
// box translator. Without a translator a piece the memory lacks is a miss mark.
JobPieces translate_job_pieces(TranslateContext& context, const config::Config& settings,
                               memory::MemoryContext& memory, const TranslateJob& job, const StatusCallback& status);

// The line's segments: a one-piece job's result (a miss: "not in the translation memory"); else the pieces with "\n"
// before every piece but the first, untagged segments of a piece scored below 0.95 tagged "dim"; the last error of a
// piece, if any.
base::Result<std::vector<memory::Segment>> join_piece_results(const TranslateJob& job,
                                                              const std::vector<PieceResult>& results);

// Records the lines met in an area as its recent lines (each after the area's last met line); with none, counts a
// miss after that line. Only when the memory is in `lang`.
void store_line_memory(memory::MemoryContext& memory, std::string_view lang, std::string_view area,
                       const std::vector<std::string>& met);

// The worker's body: returns once the channel is closed and every job sent before has been worked off. A job that
// throws becomes its line's error event.
void run_translation_worker(EngineSetup setup, std::shared_ptr<LatestJobs> latest, Sender<CoverJob> covers,
                            Receiver<TranslateJob> jobs);

}  // namespace engine
