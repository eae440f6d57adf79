#pragma once
// Which line follows which: the memory remembers the last two lines seen right after each line and, from the script
// order of the shared lines, predicts the lines likely to come next. Lines are keys, compared byte for byte; the
// instants come from the memory's clock.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory/memory.h"

namespace memory {

// The lines likely to come next with their weights in (0, 1], each line once, in the order they were first weighted.
using Prediction = std::vector<std::pair<std::string, double>>;

// Records that `line` is on screen now and that it came after `previous` (an empty previous line records only the
// first). True when the line was expected: already one of the previous line's followers, or predicted for it. Two
// unexpected lines in a row make the previous line forget its followers. Past 4096 seen lines, those seen 60 s or
// more ago are forgotten.
bool note_recent(TranslationMemory& m, std::string_view previous, std::string_view line);

// Records that nothing followed `previous`: a miss, the second in a row forgetting its followers.
void remove_entry(TranslationMemory& m, std::string_view previous);

// The lines expected after `line`: of its followers recorded at most 19 s ago (the newest weighing 1, the older
// 0.5), each that names a conversation (at most 20 script positions; three words or 12 characters) gives the next
// three script lines after each of its positions the weights 1, 0.5 and 0.25, shared out over its positions.
Prediction predict_next(const TranslationMemory& m, std::string_view line);

// The predicted line that a (possibly misread) line after `previous` is: a held line only when it was predicted;
// otherwise the predicted line matching best, when it scores at least 0.75 and 0.08 more than the next one.
std::optional<std::string> recent_line(const TranslationMemory& m, std::string_view previous, std::string_view line);

}  // namespace memory
