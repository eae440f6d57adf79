#include "engine/line_slots.h"

#include <algorithm>

#include "engine/alnum_key.h"
#include "ocr/text_tests.h"
#include "text/text.h"

namespace engine {

namespace {

// Whether a line continues the line of a slot (both given as alnum keys): both non-empty and equal or similar, or the
// shorter (the slot's on equal length) has at least 8 characters and is similar to as many first characters of the
// longer, so a line still being written out matches its earlier reading and the other way round.
bool keys_match(const std::string& line, const std::string& slot) {
  if (line.empty() || slot.empty()) return false;
  if (line == slot || ocr::similar_text(line, slot)) return true;
  const std::size_t line_n = text::char_count(line);
  const std::size_t slot_n = text::char_count(slot);
  const bool slot_shorter = slot_n <= line_n;
  const std::string& shorter = slot_shorter ? slot : line;
  const std::string& longer = slot_shorter ? line : slot;
  const std::size_t n = std::min(line_n, slot_n);
  return n >= 8 && ocr::similar_text(shorter, text::first_chars(longer, n));
}

bool free_slot(const LineSlot& s) { return !s.text.has_value(); }

}  // namespace

SlotAssignment pair_cover_boxes(LineSlots& table, const std::vector<std::string>& lines, Instant now) {
  auto& slots = table.slots;
  std::vector<std::string> slot_keys(slots.size());
  for (std::size_t s = 0; s < slots.size(); ++s) {
    if (slots[s].text) slot_keys[s] = alnum_key(*slots[s].text);
  }
  std::vector<std::string> line_keys;
  line_keys.reserve(lines.size());
  for (const auto& l : lines) line_keys.push_back(alnum_key(l));

  std::vector<bool> used(slots.size(), false);
  std::vector<std::optional<std::size_t>> paired(lines.size());
  bool any_paired = false;
  // Round 1 takes only slots whose line is shown; round 2 also those released less than kSlotLinger ago.
  for (int round = 1; round <= 2; ++round) {
    for (std::size_t l = 0; l < lines.size(); ++l) {
      if (paired[l]) continue;
      for (std::size_t s = 0; s < slots.size(); ++s) {
        const LineSlot& slot = slots[s];
        if (used[s] || !slot.text) continue;
        if (slot.released && (round == 1 || now - *slot.released >= kSlotLinger)) continue;
        if (!keys_match(line_keys[l], slot_keys[s])) continue;
        paired[l] = s;
        used[s] = true;
        any_paired = true;
        break;
      }
    }
  }

  if (table.run == 0 || lines.empty() || !any_paired) {
    slots.clear();
    std::fill(paired.begin(), paired.end(), std::nullopt);
    ++table.run;
  } else {
    for (std::size_t s = 0; s < slots.size(); ++s) {
      LineSlot& slot = slots[s];
      if (used[s] || !slot.text) continue;
      if (!slot.released) {
        slot.released = now;
      } else if (now - *slot.released >= kSlotLinger) {
        slot = LineSlot{};
      }
    }
  }
  while (!slots.empty() && free_slot(slots.back())) slots.pop_back();

  SlotAssignment out;
  out.slots.reserve(lines.size());
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (paired[l]) {
      slots[*paired[l]] = LineSlot{lines[l], std::nullopt};
      out.slots.push_back(static_cast<std::uint32_t>(*paired[l]));
    } else {
      out.slots.push_back(static_cast<std::uint32_t>(slots.size()));
      slots.push_back(LineSlot{lines[l], std::nullopt});
    }
  }
  out.run = table.run;
  return out;
}

}  // namespace engine
