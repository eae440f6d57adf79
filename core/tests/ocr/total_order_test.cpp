// The shared base comparisons: IEEE 754 totalOrder against the standard library's strong_order, and byte order.
#include <gtest/gtest.h>

#include <bit>
#include <compare>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "order/total_order.h"

namespace {

template <class F, class I>
std::vector<F> special_values() {
  using L = std::numeric_limits<F>;
  const F qnan = L::quiet_NaN();
  const F snan = L::signaling_NaN();
  const I one = 1;
  std::vector<F> v = {
      qnan,           -qnan,          snan,          -snan,
      std::bit_cast<F>(static_cast<I>(std::bit_cast<I>(qnan) | one)),   // a NaN with a payload
      -std::bit_cast<F>(static_cast<I>(std::bit_cast<I>(qnan) | one)),  // the same with the sign bit set
      L::infinity(),  -L::infinity(), F(0),          -F(0),
      L::denorm_min(), -L::denorm_min(), L::min(),   -L::min(),
      L::max(),       -L::max(),      F(1),          F(-1),
      F(1.5),         F(-1.5),        L::epsilon(),  F(1e-3),
  };
  return v;
}

template <class F, class I>
void check_against_strong_order() {
  const auto values = special_values<F, I>();
  for (F a : values) {
    for (F b : values) {
      const auto expect = std::strong_order(a, b);
      EXPECT_EQ(order::total_compare(a, b), expect) << std::bit_cast<I>(a) << " vs " << std::bit_cast<I>(b);
      EXPECT_EQ(order::total_less(a, b), expect < 0);
    }
  }
}

TEST(TotalOrder, DoubleMatchesStrongOrder) { check_against_strong_order<double, std::uint64_t>(); }
TEST(TotalOrder, FloatMatchesStrongOrder) { check_against_strong_order<float, std::uint32_t>(); }

TEST(TotalOrder, RankOfSpecialValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> ascending = {-nan, -inf, -1.0, -0.0, 0.0, 1.0, inf, nan};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_TRUE(order::total_less(ascending[i], ascending[i + 1])) << i;
    EXPECT_FALSE(order::total_less(ascending[i + 1], ascending[i])) << i;
  }
  EXPECT_FALSE(order::total_less(nan, nan));
  EXPECT_TRUE(order::total_less(-0.0f, 0.0f));
}

TEST(BytesOrder, Table) {
  struct Case {
    std::string a, b;
    int expect;  // sign of a <=> b
  };
  const std::vector<Case> cases = {
      {"", "", 0},
      {"", "a", -1},
      {"abc", "abd", -1},
      {"ab", "abc", -1},           // a prefix comes first
      {"B", "a", -1},              // no case folding: 'B' (0x42) < 'a' (0x61)
      {"z", "\xC3\xA9", -1},       // bytes are unsigned: 0x7A < 0xC3
      {"\xC3\xA9", "e", 1},
      {std::string("a\0b", 3), std::string("a\0c", 3), -1},  // embedded zero bytes compare like any byte
      {"same", "same", 0},
  };
  for (const auto& c : cases) {
    const auto r = order::bytes_compare(c.a, c.b);
    const int sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.expect) << c.a << " / " << c.b;
    EXPECT_EQ(order::bytes_less(c.a, c.b), c.expect < 0);
  }
}

}  // namespace
