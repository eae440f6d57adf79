#pragma once
// The phone-chat work: one reading of the in-game phone (its pieces) turned into the translated "read" of the phone
// view. Each text goes to the translation memory first, then to the translator of the settings: on one worker thread
// per piece, each with its own translator, or, for the local engine, in order with the one local translator of the
// process. The game's own system lines, map-pin cards and contact names get fixed texts.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "config/types.h"
#include "engine/context.h"
#include "engine/translator_seam.h"
#include "json/value.h"
#include "memory/memory.h"
#include "phone_read/conversation.h"
#include "phone_read/system_lines.h"

namespace engine {

// A piece of the phone screen as the conversation reader gives it, its y and x as fractions of the frame.
using PhoneChatPiece = phone_read::ChatItem;

// What became of one piece: none when it is not translated, else its translation or its failure.
using PieceOutcome = std::optional<base::Result<std::string>>;

// What the work reads besides the pieces. The engine context (its clocks, phrasebook, offline lines, the local
// translator and the thread starter of its phone members) outlives the work.
struct PhoneChatWork {
  EngineContext& engine;
  const config::Config& settings;  // `engine` and `target_lang`
  memory::MemoryContext& memory;
  TranslatorFactory translators;  // makes one translator; empty: the memory alone answers
  std::function<phone_read::SystemLine(std::string_view)> system_line_kind = phone_read::system_line_kind;
};

// The reading {"title", "items"}, or the first failure when some piece failed and no item but cards shows a text
// other than its English. A worker thread that cannot start fails the reading.
base::Result<json::Value> translate_phone_chat(const PhoneChatWork& work, std::string_view header,
                                               std::vector<PhoneChatPiece> pieces);

// The worker path: one thread per piece that is translated, all started before any is waited for, joined in order.
// A worker that throws fails its piece with "the translator stopped". When a thread cannot start, the ones started
// are joined and the error comes back.
base::Result<std::vector<PieceOutcome>> run_scoped_translate(const std::vector<PhoneChatPiece>& pieces,
                                                            const PhoneChatWork& work);

// The workers of run_scoped_translate while they run: one slot per piece, a thread for each piece translated.
class PieceWorkers {
 public:
  explicit PieceWorkers(std::size_t pieces) : outcomes_(pieces) {}
  PieceWorkers(PieceWorkers&&) = default;
  ~PieceWorkers() { join(); }
  // Waits for every worker; the outcomes in piece order.
  std::vector<PieceOutcome> collect();

 private:
  friend base::Result<PieceWorkers> spawn_piece_workers(const std::vector<PhoneChatPiece>&, const PhoneChatWork&);
  void join();
  std::vector<PieceOutcome> outcomes_;  // each written by its own worker before it ends
  std::vector<std::thread> threads_;
};

// Starts the workers of run_scoped_translate (with the engine's thread starter); the start error when one cannot
// start, after the ones started have ended.
base::Result<PieceWorkers> spawn_piece_workers(const std::vector<PhoneChatPiece>& pieces, const PhoneChatWork& work);

// One worker's body: its own translator from the work's factory, the piece's text translated (map pins, emoji runs).
base::Result<std::string> translate_phone_piece(const PhoneChatPiece& piece, const PhoneChatWork& work);

// The local path: every piece in order with the given translator (none: the memory alone).
std::vector<PieceOutcome> translate_phone_pieces(const std::vector<PhoneChatPiece>& pieces, LineTranslator* translator,
                                                 const PhoneChatWork& work);

// Whether the piece goes to a translator at all.
bool piece_needs_translation(const PhoneChatPiece& piece);

// One text: the memory's entry for it, else a longer remembered line it is part of, else the box translator.
base::Result<std::string> translate_phone_text(const PhoneChatWork& work, LineTranslator* translator,
                                               std::string_view text);

// "الآلة المؤتمتة" for "ar" and «automated machine» (trimmed, any case); none otherwise.
std::optional<std::string> automated_sender_name(std::string_view lang, std::string_view text);

// The text from its first letter on (ASCII letters, alphabetic characters from U+00AA); empty without a letter.
std::string_view trim_start_non_letters(std::string_view text);

// The conversation's title for the target language: the header's comma-separated names written for the language
// (a trailing "…" kept), joined with "، " for right-to-left languages and ", " otherwise.
std::string phone_chat_title(std::string_view lang, std::string_view header);

// x rounded half away from zero to `places` decimal places.
double round_places(double x, int places);

}  // namespace engine
