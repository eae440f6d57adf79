/*
 * Checks how pair_cover_boxes gives each line of text a slot number that stays the same from one
 * call to the next. The LineSlots table carries the state: each call pairs the new lines with the
 * slots left by the call before, so the calls must run in time order on one table. Fixed scenarios
 * and hand-built tables pin single rules. Random sequences then compare the table before and after
 * each call against a simple model of what must be kept, released, freed or appended. A separate
 * test covers alnum_key, which the random test also uses to check its sample lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/alnum_key.h"
#include "engine/line_slots.h"
#include "ocr/text_tests.h"
#include "text/text.h"

namespace {

using engine::Instant;
using engine::LineSlots;
using engine::pair_cover_boxes;
using std::chrono::milliseconds;

// Turns a step's offset into an instant 1000 s past Instant's default value, so at(0) differs from
// a default Instant.
Instant at(int ms) { return Instant{} + milliseconds(1'000'000 + ms); }

// One call: the lines shown at ms, the slot expected for each line in the same order, and the run
// number expected afterwards.
struct Step {
  int ms;
  std::vector<std::string> lines;
  std::vector<std::uint32_t> slots;
  std::uint64_t run;
};

// Feeds all steps to one table, so each expectation depends on the steps before it. The final
// table is copied to out unless that is null.
void run_steps(const std::vector<Step>& steps, LineSlots* out = nullptr) {
  LineSlots table;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const auto r = pair_cover_boxes(table, steps[i].lines, at(steps[i].ms));
    EXPECT_EQ(r.slots, steps[i].slots);
    EXPECT_EQ(r.run, steps[i].run);
    EXPECT_EQ(table.run, steps[i].run);
  }
  if (out) *out = table;
}

TEST(LineSlots, Scenarios) {
  const std::string a = "Where were you last night?", b = "We need to talk about Jason.", c = "Follow me.",
                    d = "Nice work out there.";
  struct Scenario {
    const char* name;
    std::vector<Step> steps;
  };
  // In the first scenario b keeps slot 1 at 100 ms while a is released and c is appended as 2. At
  // 200 ms d continues nothing, so run 2 starts at slot 0. An empty step starts a run too, and so
  // does the line after it. In the 1.5 s case a was released at 100 ms and is back at 1600 ms: its
  // slot is already freed, but b still holds slot 1, so a gets a new number, 2, and not 0.
  const Scenario scenarios[] = {
      {"lines come and go, then nothing carries over",
       {{0, {a, b}, {0, 1}, 1}, {100, {b, c}, {1, 2}, 1}, {200, {d}, {0}, 2}, {300, {}, {}, 3}, {400, {d}, {0}, 4}}},
      {"a released line returns to its slot", {{0, {a, b}, {0, 1}, 1}, {100, {b, c}, {1, 2}, 1}, {200, {a, c}, {0, 2}, 1}}},
      {"released 1.4 s ago is taken again", {{0, {a, b}, {0, 1}, 1}, {100, {b}, {1}, 1}, {1500, {a, b}, {0, 1}, 1}}},
      {"released 1.5 s ago is freed", {{0, {a, b}, {0, 1}, 1}, {100, {b}, {1}, 1}, {1600, {a, b}, {2, 1}, 1}}},
      {"a line written out keeps its slot (16 letters and digits grow by a word)",
       {{0, {"Meet me at the docks"}, {0}, 1}, {100, {"Meet me at the docks tonight"}, {0}, 1},
        {200, {"MEET ME AT THE DOCKS TONIGHT!"}, {0}, 1}}},
      {"a 2-letter line that grows by a word starts afresh", {{0, {"Go"}, {0}, 1}, {100, {"Go now"}, {0}, 2}}},
      {"a 2-letter line matches when the whole is alike", {{0, {"Ok"}, {0}, 1}, {100, {"OK!"}, {0}, 1}}},
      {"a line of no letters or digits matches nothing", {{0, {"...", b}, {0, 1}, 1}, {100, {"...", b}, {2, 1}, 1}}},
      {"two equal lines take two slots",
       {{0, {a, a}, {0, 1}, 1}, {100, {a, a}, {0, 1}, 1}, {200, {a}, {0}, 1}, {300, {a, a}, {0, 1}, 1}}},
      {"a freed slot in the middle keeps its number free",
       {{0, {a, b, c}, {0, 1, 2}, 1}, {100, {a, c}, {0, 2}, 1}, {1700, {a, c, d}, {0, 2, 3}, 1}}},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    run_steps(s.steps);
  }
}

TEST(LineSlots, VanishedLinesAreReleasedThenFreedAndTrailingFreeSlotsDropped) {
  const std::string a = "Where were you last night?", b = "We need to talk about Jason.", c = "Follow me.";
  LineSlots table;
  pair_cover_boxes(table, {a, b, c}, at(0));
  pair_cover_boxes(table, {a}, at(100));
  // Released slots stay in the table with their text, stamped with the time of the first call that
  // missed them.
  ASSERT_EQ(table.slots.size(), 3u);
  EXPECT_EQ(table.slots[1], (engine::LineSlot{b, at(100)}));
  EXPECT_EQ(table.slots[2], (engine::LineSlot{c, at(100)}));
  // still missing 1.4 s later: kept as released, its release time unchanged
  pair_cover_boxes(table, {a}, at(1500));
  EXPECT_EQ(table.slots[2], (engine::LineSlot{c, at(100)}));
  // 1.5 s after the release both are freed, and free slots at the end go
  pair_cover_boxes(table, {a}, at(1600));
  // 1600 - 100 is exactly 1500 ms, and the limit itself already frees a slot.
  EXPECT_EQ(table.slots, (std::vector<engine::LineSlot>{{a, std::nullopt}}));
}

TEST(LineSlots, AShownSlotIsTakenBeforeAReleasedOne) {
  const std::string a = "Where were you last night?";
  // Built by hand: slot 0 was released at 0 ms, slot 1 is still shown, and both hold the same
  // text. Taking the first match by number would give 0.
  LineSlots table{{{a, at(0)}, {a, std::nullopt}}, 1};
  EXPECT_EQ(pair_cover_boxes(table, {a}, at(100)).slots, std::vector<std::uint32_t>{1});
  EXPECT_EQ(table.slots[0], (engine::LineSlot{a, at(0)}));
  // The first line takes the shown slot 1 and the second the released slot 0, still within its 1.5
  // s. Slot numbers therefore need not rise with line order.
  EXPECT_EQ(pair_cover_boxes(table, {a, a}, at(200)).slots, (std::vector<std::uint32_t>{1, 0}));
}

TEST(LineSlots, AlnumKeyKeepsLettersAndDigitsLowerCased) {
  struct Case {
    const char* in;
    const char* key;
  };
  const Case cases[] = {
      {"Hello, there!", "hellothere"},  {"ÉCRAN 2 — Menu", "écran2menu"},   {"x² ½ ¹", "x²½¹"},
      {"ª© ±", "ª"},                    {"", ""},                           {"...!?", ""},
      {"ΣΟΦΟΣ", "σοφος"},               {"مرحبا ١٢", "مرحبا١٢"},            {"Straße", "straße"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::alnum_key(c.in), c.key) << c.in;
}

// ---- randomised sequences -----------------------------------------------------------------------------------------

// Lines of a few classes: the lines of a class share their alnum key, and no two classes match each other (checked
// below), so which slot a line may take is known without the matching rule.
const std::vector<std::vector<std::string>> kClasses = {
    {"Where were you last night?", "WHERE WERE YOU LAST NIGHT", "where were you, last night"},
    {"We need to talk.", "WE NEED TO TALK!", "we need to talk"},
    {"Follow me.", "FOLLOW ME", "follow me!"},
    {"Lucia", "LUCIA:", "lucia"},
    {"Drive safe out there.", "DRIVE SAFE OUT THERE"},
    {"Hold on tight!", "hold on tight"},
    {"Quick, get in!", "QUICK GET IN"},
};

// Maps each sample text to the index of its class. A text must occur in one class only, since a
// later entry would overwrite the earlier one.
std::map<std::string, int> class_of_text() {
  std::map<std::string, int> m;
  for (int k = 0; k < static_cast<int>(kClasses.size()); ++k) {
    for (const auto& t : kClasses[k]) m[t] = k;
  }
  return m;
}

TEST(LineSlots, RandomSequencesKeepTheTableInvariants) {
  // the classes are apart: not similar as a whole nor by their starts
  for (std::size_t i = 0; i < kClasses.size(); ++i) {
    for (std::size_t j = 0; j < kClasses.size(); ++j) {
      if (i == j) continue;
      const auto ki = text::chars(engine::alnum_key(kClasses[i][0]));
      const auto kj = text::chars(engine::alnum_key(kClasses[j][0]));
      // Both keys are cut to the shorter length because a line may also continue a slot whose text
      // is its beginning.
      const std::size_t n = std::min(ki.size(), kj.size());
      ASSERT_FALSE(ocr::similar_text(text::to_utf8(ki), text::to_utf8(kj)));
      ASSERT_FALSE(ocr::similar_text(text::to_utf8(ki.substr(0, n)), text::to_utf8(kj.substr(0, n))));
    }
  }
  const auto cls = class_of_text();
  // The gaps lie on both sides of the 1.5 s limit and exactly on it; 0 gives two calls at the same
  // instant.
  const int gaps[] = {0, 1, 100, 700, 1400, 1499, 1500, 1501, 3000};
  std::mt19937 rng(25);
  for (int seq = 0; seq < 10'000; ++seq) {
    LineSlots table;
    int now_ms = 0;
    const int events = 1 + static_cast<int>(rng() % 8);
    for (int ev = 0; ev < events; ++ev) {
      now_ms += gaps[rng() % std::size(gaps)];
      const Instant now = at(now_ms);
      std::vector<std::string> lines(rng() % 5);
      for (auto& l : lines) {
        // The second term shifts the range 0..3 to 3..6, so the highest index is 6, the last of
        // the seven classes. A change to kClasses must be matched here.
        const auto& k = kClasses[rng() % 4 + (rng() % 3 == 0 ? 3 : 0)];  // mostly the first four classes
        l = k[rng() % k.size()];
      }
      // The call changes the table in place, so the model needs a copy of the old state.
      const LineSlots before = table;
      const auto r = pair_cover_boxes(table, lines, now);
      const std::string where = "sequence " + std::to_string(seq) + " event " + std::to_string(ev);
      ASSERT_EQ(r.slots.size(), lines.size()) << where;
      ASSERT_EQ(r.run, table.run) << where;

      // every line sits in its own slot, which now shows it
      ASSERT_EQ(std::set<std::uint32_t>(r.slots.begin(), r.slots.end()).size(), r.slots.size()) << where;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_LT(r.slots[i], table.slots.size()) << where;
        ASSERT_EQ(table.slots[r.slots[i]], (engine::LineSlot{lines[i], std::nullopt})) << where;
      }
      // the list never ends with a free slot
      ASSERT_TRUE(table.slots.empty() || table.slots.back().text) << where;

      // which old slots a line could continue: shown, or released less than 1.5 s ago
      auto eligible = [&](const engine::LineSlot& s) {
        return s.text && (!s.released || now - *s.released < engine::kSlotLinger);
      };
      std::map<int, int> eligible_per_class, lines_per_class;
      for (const auto& s : before.slots) {
        // A class gets an entry only if it has an eligible slot, which is why count() below can
        // test for one.
        if (eligible(s)) ++eligible_per_class[cls.at(*s.text)];
      }
      bool carries_over = false;
      for (const auto& l : lines) {
        ++lines_per_class[cls.at(l)];
        if (eligible_per_class.count(cls.at(l))) carries_over = true;
      }

      // the run grows only on a fresh start, and a fresh start numbers from 0
      const bool fresh = before.run == 0 || !carries_over;
      ASSERT_EQ(table.run, before.run + (fresh ? 1 : 0)) << where;
      if (fresh) {
        ASSERT_EQ(table.slots.size(), lines.size()) << where;
        for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(r.slots[i], i) << where;
        // A fresh start drops the old slots, released ones included, so the slot-by-slot checks
        // below do not apply.
        continue;
      }

      // a line that can continue a slot of its class does: as many as the lines and such slots allow
      std::map<int, int> kept_per_class;
      std::vector<bool> paired_old(before.slots.size(), false);
      std::vector<std::size_t> appended;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::uint32_t s = r.slots[i];
        // A line that lands anywhere but on an eligible old slot of its own class is taken as
        // appended, and its number must then pass the checks at the end.
        if (s < before.slots.size() && eligible(before.slots[s]) &&
            cls.at(*before.slots[s].text) == cls.at(lines[i])) {
          ++kept_per_class[cls.at(lines[i])];
          paired_old[s] = true;
        } else {
          appended.push_back(s);
        }
      }
      for (const auto& [k, n] : lines_per_class) {
        // With two lines of a class and one eligible slot, min(2, 1) = 1: one line continues the
        // slot and the other is appended.
        ASSERT_EQ(kept_per_class[k], std::min(n, eligible_per_class[k])) << where << " class " << k;
      }
      // slots not taken are released now, kept while released less than 1.5 s ago, freed after that
      std::size_t last_kept = 0;
      bool any_kept = false;
      for (std::size_t s = 0; s < before.slots.size(); ++s) {
        const auto& old = before.slots[s];
        if (paired_old[s]) {
          last_kept = s, any_kept = true;
          continue;
        }
        if (!old.text || !eligible(old)) {  // free, or freed now
          // A freed number may lie past the end of the list, may have gone to an appended line, or
          // may remain as a gap without text.
          ASSERT_TRUE(s >= table.slots.size() || std::find(appended.begin(), appended.end(), s) != appended.end() ||
                      !table.slots[s].text)
              << where;
          continue;
        }
        if (!old.released) {
          ASSERT_EQ(table.slots[s], (engine::LineSlot{old.text, now})) << where;
          last_kept = s, any_kept = true;
        } else {
          // The release time must not be renewed by later calls, or a missing line would never
          // reach the 1.5 s limit.
          ASSERT_EQ(table.slots[s], old) << where;
          last_kept = s, any_kept = true;
        }
      }
      // numbers grow only by appending: new slots follow every slot kept, in line order
      for (std::size_t j = 0; j < appended.size(); ++j) {
        if (any_kept) {
          ASSERT_GT(appended[j], last_kept) << where;
        }
        if (j > 0) {
          ASSERT_EQ(appended[j], appended[j - 1] + 1) << where;
        }
      }
      if (!appended.empty()) {
        // The last appended line must also be the last slot of the table.
        ASSERT_EQ(appended.back() + 1, table.slots.size()) << where;
      }
    }
  }
}

}  // namespace
