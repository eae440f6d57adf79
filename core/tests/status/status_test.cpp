// The JSON of the status records of the translation memory and the LAN page, against golden texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "status/lan_info.h"
#include "status/memory_status.h"

namespace {

// Each case pairs a record with the exact text expected, so a change in key order, spacing or
// number format fails the test.
TEST(MemoryStatus, GoldenJson) {
  struct Case {
    memory::MemoryStatus s;
    const char* json;
  };
  // Infinity and NaN have no JSON number form, so the third case expects null for both averages.
  const double inf = std::numeric_limits<double>::infinity();
  // The initialisers are positional: six or eight values fill the fields in the order of the JSON
  // keys, and those left out take their defaults. 18446744073709551615 is the largest unsigned
  // 64-bit value, and 0.1 + 0.2 needs all 17 digits to read back as the same double.
  const Case cases[] = {
      {{},
       R"({"entries":0,"reviewed":0,"hits":0,"misses":0,"avg_hit_ms":0.0,"avg_miss_ms":0.0,"failed":0,"skipped":0})"},
      {{12000, 340, 18446744073709551615u, 7, 0.1 + 0.2, 1.5, 26, 5},
       R"({"entries":12000,"reviewed":340,"hits":18446744073709551615,"misses":7,)"
       R"("avg_hit_ms":0.30000000000000004,"avg_miss_ms":1.5,"failed":26,"skipped":5})"},
      {{1, 0, 1, 1, std::nan(""), -inf},
       R"({"entries":1,"reviewed":0,"hits":1,"misses":1,"avg_hit_ms":null,"avg_miss_ms":null,"failed":0,"skipped":0})"},
      {{0, 0, 3, 0, 1e-7, 2e16},
       R"({"entries":0,"reviewed":0,"hits":3,"misses":0,"avg_hit_ms":1e-7,"avg_miss_ms":2e16,"failed":0,"skipped":0})"},
  };
  for (const Case& c : cases) EXPECT_EQ(memory::memory_status_json(c.s), c.json);
}

// Covers three states: switched off, running, and enabled but not started. Empty optionals must
// appear as null, with their keys kept.
TEST(LanInfo, GoldenJson) {
  EXPECT_EQ(lan_page::lan_info_json({}), R"({"enabled":false,"running":false,"url":null,"qr":null,"error":null})");
  lan_page::LanInfo on{true, true, "http://192.168.1.20:8791/", "<svg viewBox=\"0 0 29 29\"></svg>", std::nullopt};
  EXPECT_EQ(lan_page::lan_info_json(on),
            R"({"enabled":true,"running":true,"url":"http://192.168.1.20:8791/","qr":"<svg viewBox=\"0 0 29 29\"></svg>","error":null})");
  // The line feed at the end of the error must come out as a backslash and an n; the expected raw
  // string holds those two characters.
  lan_page::LanInfo failed{true, false, std::nullopt, std::nullopt, "port 8791 is in use\n"};
  EXPECT_EQ(lan_page::lan_info_json(failed),
            R"({"enabled":true,"running":false,"url":null,"qr":null,"error":"port 8791 is in use\n"})");
}

}  // namespace
