// Snapshot translation: one captured game picture turned into a translated screenshot on demand. The picture's
// English text is read and grouped into blocks, each block is answered from the translation memory's reviewed lines
// (the setting snap_service "local") or by the maker's snapshot service (any other value), and the result carries
// the blanked picture as a JPEG data URL. The page that shows the result draws the translations itself.
//
//   snapshot::Snapshots snapshots{.services = &translation_context};   // the program makes one
//   auto result = snapshot::take(snapshots, frame, blanks, settings, memory, recognisers, id);
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/types.h"
#include "memory/memory.h"
#include "ocr/engines.h"
#include "shared/captured_frame.h"
#include "snapshot/picture.h"
#include "snapshot/result.h"
#include "snapshot/service.h"
#include "translate/context.h"

namespace snapshot {

inline constexpr std::string_view kBusy = "a snapshot is already being translated";
inline constexpr std::string_view kNoPicture = "no picture yet";

// The recogniser pair, or why there is none.
using Recognisers = std::function<base::Result<std::shared_ptr<const ocr::OcrEngines>>()>;
// The translation of an English text, or none.
using Lookup = std::function<std::optional<std::vector<Segment>>(std::string_view)>;

// What translate_picture needs besides the picture, the blank areas and the id.
struct SnapshotContext {
  const config::Config* settings = nullptr;  // read: snap_service, target_lang, libre_key
  Lookup lookup;
  Recognisers recognisers;
  translate::Context* services = nullptr;    // the maker's service base and its re-check ("tesmir" only)
  std::chrono::milliseconds service_timeout = kServiceTimeout;
  bool maker_service = true;                 // see Snapshots
};

// The snapshot side of the program, made once: what the maker's service needs and the mark of a running take.
struct Snapshots {
  translate::Context* services = nullptr;
  std::chrono::milliseconds service_timeout = kServiceTimeout;
  // False in a build without the maker's account or snapshot service (placeholder addresses): the service cannot
  // answer there, so the empty default of snap_service means "local". Set once, before the first take.
  bool maker_service = true;
  std::atomic<bool> busy{false};
};

// One snapshot with the memory's reviewed lines: refused at once with kBusy while another take runs; the busy mark
// is cleared however the call ends. Blocks for the whole run; callers use a worker thread.
base::Result<SnapshotResult> take(Snapshots& snapshots, const capture::CapturedFrame& picture,
                                  const std::vector<BlankRect>& blanks, const config::Config& settings,
                                  memory::MemoryContext& memory, const Recognisers& recognisers, std::string id);
// The same with the translation of a text given (a memory the caller keeps behind its own lock).
base::Result<SnapshotResult> take(Snapshots& snapshots, const capture::CapturedFrame& picture,
                                  const std::vector<BlankRect>& blanks, const config::Config& settings, Lookup lookup,
                                  const Recognisers& recognisers, std::string id);

// The whole flow, without the busy mark: the picture blanked and encoded, its blocks read and described, translated
// by the service of the settings, and the blocks with a non-blank translation returned. No partial result on error.
base::Result<SnapshotResult> translate_picture(const capture::CapturedFrame& picture,
                                               const std::vector<BlankRect>& blanks, const SnapshotContext& context,
                                               std::string id);

// "local" when snap_service is exactly "local", or empty in a build without the maker's service; otherwise "tesmir".
std::string service_for(const config::Config& settings, bool maker_service = true);

// The memory's translation of the text when it comes from a reviewed line, with the target language's listed words
// replaced; none for any other source, and none when the memory holds another language than `target_lang`. Holds the
// memory's lock for the lookup only.
std::optional<std::vector<Segment>> reviewed_lookup(memory::MemoryContext& memory, std::string_view target_lang,
                                                    std::string_view text);
// The same on a memory whose lock the caller holds.
std::optional<std::vector<Segment>> reviewed_lookup(memory::TranslationMemory& memory, std::string_view target_lang,
                                                    std::string_view text);

// Sentence case for a text of more than 3 characters written without lower-case letters: the first word with a
// letter capitalised, short words (1 to 3 letters) after it kept as written unless they are one of a, of, to, in,
// on, the, and, for, off; every other word lower-cased. Any other text comes back unchanged.
std::string smart_case(std::string_view text);

}  // namespace snapshot
