#pragma once
// How the memory grows while the program runs: lines that the translation engines translate are learned (added and
// appended to the store file), and the content sync installs shared lines of whole games.

#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "memory/memory.h"

namespace memory {

// Learns a translated line from the engine `source`. The tables change even when the store file cannot be written;
// the error of that write is returned (none when nothing needed writing).
std::error_code store_pack_lines(TranslationMemory& m, std::string_view text, const std::vector<Segment>& segments,
                                 std::string_view source);

// Installs the shared lines of a language (en and after lines put in key form). For the memory's own language
// with shared_translations on, they join the tables, replace the withdrawn lines of the previous list, and drop the
// store lines they cover (the store is then rewritten atomically). The list is kept in `shared` in every case.
// Returns the error of the store rewrite, if any.
std::error_code save_store(TranslationMemory& m, std::string_view language, std::vector<Entry> lines);

// Keeps reviewed lines that reach the program once (a shared pack file, deleted after it was read): each line is
// appended to the language's store file, so it survives restarts, and for the memory's own language it also joins
// the tables. A line whose key is held with a higher rank, or with the same translation and source, is left out.
// The shared lists are not touched. A refused language code keeps nothing. Returns the error of the append, if any.
std::error_code keep_reviewed_lines(TranslationMemory& m, std::string_view language, std::vector<Entry> lines);

// Reviewed lines made ready for keep_reviewed_lines without the memory (so without its mutex): keys and after lines
// in key form, lines with an empty key left out, and each line's store text written.
struct ReviewedLines {
  std::string language;
  std::vector<Entry> lines;
  std::string text;               // the store lines of `lines`, in order, each with its line feed
  std::vector<std::size_t> ends;  // where each line's text ends in `text`
};
ReviewedLines prepare_reviewed_lines(std::string_view language, std::vector<Entry> lines);
// keep_reviewed_lines of prepared lines: only the checks against the tables, the tables and the append are left.
std::error_code keep_reviewed_lines(TranslationMemory& m, ReviewedLines prepared);

// After a rebuild: the shared lists come back, and the memory's language's list is installed again.
std::error_code restore_shared(TranslationMemory& m, std::map<std::string, std::vector<Entry>> previous);

// The translated template of a line's segments: icons as "{n}", coloured runs as "<cN>text</cN>".
std::string segments_template(const std::vector<Segment>& segments);

}  // namespace memory
