// The list of lines seen offline: which lines are noted, once each, and the cap.

#include <gtest/gtest.h>

#include <string>

#include "base/thread_annotations.h"
#include "content_sync/seen.h"

namespace {

// Feeds lines to note_line and looks at the list and its changed flag afterwards. The first test
// covers the length limits, trimming and repeats; the second overfills the list by one. Each check
// in the first test holds the lock in its own block, so it is released before the next call to
// note_line.
TEST(OfflineSeen, NotesTrimmedLinesOfTwoTo400CharactersOnce) {
  tesmir_seen::SeenLines seen;
  tesmir_seen::note_line(seen, "a");
  tesmir_seen::note_line(seen, std::string(401, 'x'));
  {
    base::MutexLock lock(seen.m);
    EXPECT_TRUE(seen.lines.empty());
  }
  {
    base::MutexLock lock(seen.m);
    EXPECT_FALSE(seen.changed);
  }

  std::string persian;
  for (int i = 0; i < 400; ++i) persian += "ش";  // 800 bytes
  tesmir_seen::note_line(seen, persian);
  tesmir_seen::note_line(seen, "  Where are you?  ");
  {
    base::MutexLock lock(seen.m);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{persian, "Where are you?"}));
  }
  {
    base::MutexLock lock(seen.m);
    EXPECT_TRUE(seen.changed);
  }

  {
    // Cleared by hand, so that the check at the end can tell whether noting the repeated line sets
    // it again.
    base::MutexLock lock(seen.m);
    seen.changed = false;
  }
  tesmir_seen::note_line(seen, "Where are you?\t");
  {
    base::MutexLock lock(seen.m);
    EXPECT_EQ(seen.lines.size(), 2u);
  }
  {
    base::MutexLock lock(seen.m);
    EXPECT_FALSE(seen.changed);  // an already listed line changes nothing
  }
}

TEST(OfflineSeen, TheNewestLinesAreKept) {
  tesmir_seen::SeenLines seen;
  for (std::size_t i = 0; i <= tesmir_seen::kMaxSeenLines; ++i) tesmir_seen::note_line(seen, "line " + std::to_string(i));
  base::MutexLock lock(seen.m);
  ASSERT_EQ(seen.lines.size(), tesmir_seen::kMaxSeenLines);
  EXPECT_EQ(seen.lines.front(), "line 1");
  EXPECT_EQ(seen.lines.back(), "line 5000");
}

}  // namespace
