// The live line record as the pages receive it: compact JSON with its keys in order, the translated segments joined.
#include <gtest/gtest.h>

#include <vector>

#include "json/writer.h"
#include "live/push_line.h"
#include "shared/engine_shared.h"

namespace {

TEST(LiveLines, RecordIsCompactSortedAndJoinsTheSegments) {
  capture::LiveLines live;
  live::push_line(live, "subtitles", "Go now", {{"Go ", std::nullopt}, {"now", "#fff"}},
                  {{" اذهب ", std::nullopt}, {"الآن", "#fff"}, {"", "icon:r1"}, {" ", std::nullopt}}, 7);
  auto ring = live.ring.get();
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(json::to_string(ring[0]),
            R"({"area":"subtitles","at":7,"en":"Go now","en_segs":[["Go ",null],["now","#fff"]],"id":1,)"
            R"("segs":[[" اذهب ",null],["الآن","#fff"],["","icon:r1"],[" ",null]],"text":"اذهب الآن🎮"})");
}

}  // namespace
