/*
 * Checks the log ring, which keeps the newest 400 lines, each cut to 400 characters and stamped
 * with the UTC time of day, and set_status, which adds a line to the shared log only when the text
 * changes.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "capture/log_ring.h"
#include "capture/state.h"

namespace capture {
namespace {

TEST(LogRing, StampIsUtcTimeOfDay) {
  LogRing ring;
  EXPECT_EQ(ring.text(), "");
  // 2026-03-01 07:05:09 UTC; TZ is UTC here, and the stamp never reads the local zone anyway.
  ring.push("capture started", 1772348709);
  ring.push("before 1970", -5);
  ring.push("end of day", 86399);
  EXPECT_EQ(ring.text(), "07:05:09 capture started\n00:00:00 before 1970\n23:59:59 end of day");
}

TEST(LogRing, KeepsNewest400AndCutsAt400Characters) {
  LogRing ring;
  for (int i = 1; i <= 401; ++i) ring.push("line " + std::to_string(i), 0);
  EXPECT_EQ(ring.size(), 400u);
  const std::string text = ring.text();
  EXPECT_EQ(text.rfind("00:00:00 line 2\n", 0), 0u) << "the 401st line pushed out the first";
  EXPECT_EQ(text.substr(text.size() - 8), "line 401");

  LogRing cut;
  cut.push(std::string(500, 'a'), 0);
  EXPECT_EQ(cut.text(), "00:00:00 " + std::string(400, 'a'));
  // Characters, not bytes: 500 two-byte letters keep 400 letters (800 bytes).
  std::string alef;
  for (int i = 0; i < 500; ++i) alef += "\xD8\xA7";
  LogRing wide;
  wide.push(alef, 0);
  EXPECT_EQ(wide.text().size(), 9u + 800u);
}

TEST(SetStatus, LogsOnlyChanges) {
  CaptureState state{new_shared_state()};
  const std::string before = log_text();
  set_status(state, "status-test: one");
  set_status(state, "status-test: one");
  set_status(state, "status-test: two");
  EXPECT_EQ(state.status.get(), "status-test: two");
  const std::string added = log_text().substr(before.size());
  // Lines are joined by newlines with none at the end. Two lines added to an empty log bring one
  // newline; after earlier text, a second one separates them from it. Cutting at before.size()
  // works only while no old line has been pushed out.
  EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), before.empty() ? 1 : 2);
  EXPECT_NE(added.find(" status-test: one"), std::string::npos);
  EXPECT_NE(added.find(" status-test: two"), std::string::npos);
}

}  // namespace
}  // namespace capture
