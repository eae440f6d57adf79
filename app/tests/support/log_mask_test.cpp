// The tail of a long log and the masking of key-like values in its lines, with both limits the callers use.
#include <gtest/gtest.h>

#include <string>

#include "capture/log_ring.h"
#include "log_mask/log_mask.h"

namespace {

using tesmir::log_tail;
using tesmir::redact_log;

// Sixteen is the shortest hex run that is masked in a line without a key word.
const std::string kHex16 = "0123456789abcdef";

// Two rules meet here. In any line, a run of 16 or more hex digits is masked. In a line with a key
// word followed by = or :, a run opens at a hex digit, goes on through letters, digits, +, / and
// =, and is masked from 8 characters. In "token=" plus 16 digits it opens at the e, so "en=" and
// the digits make 19 characters and "tok" stays. Each line of the result ends with a line feed,
// even if the input's last one had none.
TEST(RedactLog, MasksRunsByLengthAndByTheLinesKeyWords) {
  struct Case {
    std::string in, want, why;
  } cases[] = {
      {"", "", "an empty text has no lines"},
      {"x\n\n", "x\n\n", "an empty line between two line feeds is a line; nothing after the last one"},
      {"a\r\nb\r", "a\nb\r\n", "CR before LF is dropped; a last piece keeps its CR"},
      {"got 0123456789abcdef0123 from peer", "got *** from peer\n", "20 hex digits between words"},
      {"got " + kHex16 + " from", "got *** from\n", "exactly 16 hex digits are masked"},
      {"got " + kHex16.substr(1) + " from", "got " + kHex16.substr(1) + " from\n", "15 stay"},
      {"token=" + kHex16, "tok***\n", "the run opens at the e of the key word and runs on through ="},
      {"account=abc12345", "***\n", "the run opens at the first a: 16 characters"},
      {"nonce = 1234567", "nonce = 1234567\n", "seven digits in a sensitive line stay"},
      {"nonce = 12345678", "nonce = ***\n", "eight are masked"},
      {"auth ok", "auth ok\n", "a key word without = or : is no sensitive line"},
      {"Rp-Key: Zm9vYmFyYmF6+/==", "Rp-Key: Zm***\n",
       "letters before the value's first hex digit stay; from there letters, + / and = run on"},
      {"hash " + kHex16 + "Z0123", "hash ***Z0123\n", "outside a sensitive line a letter closes the run"},
      {"token: 12ab-34cd-56ef-7890", "token: 12ab-34cd-56ef-7890\n", "a hyphen closes each run"},
      {"id " + kHex16 + "\xD8\xB3" + kHex16, "id ***\xD8\xB3***\n", "a Persian letter closes a run and stays"},
      {"one\n" + kHex16 + "\nthree", "one\n***\nthree\n", "each line on its own"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_log(c.in), c.want) << c.why;
}

TEST(LogTail, KeepsTheLastBytesFromALineStartWithEitherLimit) {
  for (const std::size_t limit : {tesmir::kPanicsLogLimit, tesmir::kClientLogLimit}) {
    SCOPED_TRACE(limit);
    std::string big;
    while (big.size() < 3 * limit) big += "line " + std::to_string(big.size()) + " of the log\n";
    // The cut usually lands inside a line, so the expected text starts after the first line feed.
    // Each line holds its own offset, so a tail taken from a wrong place can't compare equal.
    const std::string last = big.substr(big.size() - limit);
    EXPECT_EQ(log_tail(big, limit), last.substr(last.find('\n') + 1));

    // The lengths put the cut where it matters: the row with "end" has 3 + (limit - 7) + 6 = limit
    // + 2 bytes, so the tail starts at byte 2, the second half of the letter.
    struct Case {
      std::string in, want, why;
    } cases[] = {
        {std::string(100, 'a'), std::string(100, 'a'), "short texts stay whole"},
        {std::string(limit, 'a'), std::string(limit, 'a'), "a text of exactly the limit stays whole"},
        {"x" + std::string(limit, 'a'), std::string(limit, 'a'), "no line feed in the tail: kept whole"},
        // The cut falls on the second byte of a Persian letter: forward to the next letter, then past the line feed.
        {"x\xD8\xB3" + std::string(limit - 7, 'a') + "\nend\xD8\xB3", "end\xD8\xB3", "cut inside a letter"},
        {"\xD8\xB3" + std::string(limit - 1, 'a'), std::string(limit - 1, 'a'), "cut inside a letter, no line feed"},
        {"", "", "empty"},
    };
    for (const Case& c : cases) {
      const std::string got = log_tail(c.in, limit);
      // Compared as a bool so that a failure prints the size and not the whole text.
      EXPECT_TRUE(got == c.want) << c.why << ": " << got.size() << " bytes";
      EXPECT_LE(got.size(), limit);
    }
  }
}

// The second argument of push is in seconds: 61 prints as 00:01:01. Masking works on the text
// handed out; the ring keeps its lines, as the plain text shows afterwards.
TEST(LogRingText, MasksEachStatusLineAndJoinsThemWithoutALastLineFeed) {
  capture::LogRing ring;
  ring.push("[ps5] rp-key=" + kHex16, 0);
  ring.push("source: game window", 61);
  EXPECT_EQ(ring.masked_text(), "00:00:00 [ps5] rp-k***\n00:01:01 source: game window");
  EXPECT_EQ(ring.text(), "00:00:00 [ps5] rp-key=" + kHex16 + "\n00:01:01 source: game window");
}

// The literals are split because a hex escape takes in every hex digit that follows, so the b
// would become part of it. EF BF BD is U+FFFD in UTF-8; a lead byte at the end with nothing after
// it is replaced as well.
TEST(LossyUtf8, ReplacesEachBrokenPieceOnce) {
  EXPECT_EQ(tesmir::lossy_utf8("a\xFF" "b\xD8"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(tesmir::lossy_utf8("\xD8\xB3"), "\xD8\xB3");
}

}  // namespace
