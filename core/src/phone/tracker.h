#pragma once
// Steadying successive readings of the phone screen: a memory of the pieces seen in the last moments, matched by
// their place on the phone and their words, keeping the best text read for each and showing a missed piece for a
// little while longer. Also the tilt of the phone from its contact pictures and from recognised lines.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ocr/recognizer.h"
#include "phone/detect.h"
#include "phone/items.h"

namespace phone {

using Instant = std::chrono::steady_clock::time_point;

// A piece's rectangle relative to the phone rectangle.
struct PieceOffset {
  std::int32_t rel_x = 0;
  std::int32_t rel_y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const PieceOffset&) const = default;
};

struct TrackedPiece {
  PhoneItem item;
  Instant seen;  // last matched or added
  PieceOffset offset;
};

// The caller's memory of pieces, in the order they were first seen.
using PieceMemory = std::vector<TrackedPiece>;

// Matches the reading's items to the remembered pieces (within 30 pixels across, same title flag, keys within 40 %
// edit distance), keeps the more plausible text, shows pieces missed for less than 0.6 s at their offsets unless a
// read piece covers their rows, forgets those unseen for 2.4 s, and returns the pieces top to bottom.
std::vector<PhoneItem> track_phone_pieces(PieceMemory& memory, std::vector<PhoneItem> items, const PhoneRect& phone,
                                          Instant now);

// The name under which the engine pass calls the tracker.
inline std::vector<PhoneItem> read_phone_pieces(PieceMemory& memory, std::vector<PhoneItem> items,
                                                const PhoneRect& phone, Instant now) {
  return track_phone_pieces(memory, std::move(items), phone, now);
}

// Plausibility of a text: +1 for each word (trimmed of non-alphanumerics) of plain ASCII letters or digits without a
// lower-to-upper case step, -2 for each other non-empty word.
int text_score(std::string_view text);

// Levenshtein distance over Unicode scalar values.
std::size_t edit_distance(std::string_view a, std::string_view b);

// Lower-cased (full mapping), ASCII letters and digits only.
std::string match_key(std::string_view text);

// The lean of the contact pictures' column: a line fitted through the avatar centres (x against y), as an angle in
// degrees (negative when the column leans right going down). ok needs three or more pictures not in one row and an
// RMS residual within a third of their mean size, and an angle of at most 30 degrees.
struct AvatarTilt {
  bool ok = false;
  double angle = 0.0;
};
AvatarTilt avatar_column_tilt(const std::vector<PhoneItem>& items);

// The name under which the engine pass asks whether the phone stands upright.
inline AvatarTilt phone_is_upright(const std::vector<PhoneItem>& items) { return avatar_column_tilt(items); }

// The angle in degrees of each recognised line that is more than three times as wide as high, in input order
// (positive when the right end lies lower).
std::vector<double> phone_tilt_lines(const std::vector<ocr::RecognizedLine>& lines);

}  // namespace phone
