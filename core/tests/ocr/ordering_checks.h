#pragma once
// Checks shared by the randomised ordering tests: a reference insertion sort, element sameness (floats by their
// bits), the strict weak order test of a comparator, and the runs of a stable and of an unstable ordering over lists
// of many lengths with many ties.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace ordering_checks {

using Rng = std::mt19937_64;

// Lengths tried for every ordering: the short lengths where merge sorts switch strategy, and long ones.
inline const std::vector<std::size_t> kLengths = {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 100, 257, 1000, 5000};

template <class T, class Cmp>
void insertion_sort(std::vector<T>& v, Cmp cmp) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    T x = std::move(v[i]);
    std::size_t j = i;
    while (j > 0 && cmp(x, v[j - 1])) {
      v[j] = std::move(v[j - 1]);
      --j;
    }
    v[j] = std::move(x);
  }
}

template <class T>
bool same(const T& a, const T& b) {
  return a == b;
}
template <>
inline bool same<double>(const double& a, const double& b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
template <>
inline bool same<float>(const float& a, const float& b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
// Element types of other tests specialise `same` in this namespace before their first check.

// Checks irreflexivity, asymmetry, transitivity and transitivity of incomparability over all triples.
template <class T, class Cmp>
void expect_strict_weak_order(const std::vector<T>& s, Cmp cmp, const char* name) {
  auto equiv = [&](const T& a, const T& b) { return !cmp(a, b) && !cmp(b, a); };
  for (std::size_t i = 0; i < s.size(); ++i) {
    ASSERT_FALSE(cmp(s[i], s[i])) << name << ": not irreflexive at " << i;
    for (std::size_t j = 0; j < s.size(); ++j) {
      if (cmp(s[i], s[j])) {
        ASSERT_FALSE(cmp(s[j], s[i])) << name << ": not asymmetric";
      }
      for (std::size_t k = 0; k < s.size(); ++k) {
        if (cmp(s[i], s[j]) && cmp(s[j], s[k])) {
          ASSERT_TRUE(cmp(s[i], s[k])) << name << ": not transitive";
        }
        if (equiv(s[i], s[j]) && equiv(s[j], s[k])) {
          ASSERT_TRUE(equiv(s[i], s[k])) << name << ": ties not transitive";
        }
      }
    }
  }
}

// Sorts random lists of every length with `sort` and compares with the stable reference under `cmp`.
// `longest` caps the lengths for comparisons too slow for the quadratic reference at 5000.
template <class T, class Gen, class Sort, class Cmp>
void check_ordering(const char* name, Gen gen, Sort sort, Cmp cmp, std::size_t longest = SIZE_MAX) {
  Rng rng(0x5eed0000u + std::hash<std::string>{}(name));
  for (std::size_t n : kLengths) {
    if (n > longest) break;
    std::vector<T> v;
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) v.push_back(gen(rng, i));
    std::vector<T> expect = v;
    insertion_sort(expect, cmp);
    sort(v);
    ASSERT_EQ(v.size(), expect.size());
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(same(v[i], expect[i])) << name << ": length " << n << " differs at " << i;
    }
  }
  std::vector<T> sample;
  for (std::size_t i = 0; i < 48; ++i) sample.push_back(gen(rng, i));
  expect_strict_weak_order(sample, cmp, name);
}

// An unstable ordering: the result must be a permutation of the input sorted under `cmp`, for every length.
template <class T, class Gen, class Sort, class Cmp>
void check_unstable(const char* name, Gen gen, Sort sort, Cmp cmp) {
  Rng rng(0x0dd50000u + std::hash<std::string>{}(name));
  for (std::size_t n : kLengths) {
    std::vector<T> v;
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) v.push_back(gen(rng, i));
    const std::vector<T> before = v;
    sort(v);
    ASSERT_EQ(v.size(), n) << name;
    ASSERT_TRUE(std::is_sorted(v.begin(), v.end(), cmp)) << name << ": length " << n << " not sorted";
    ASSERT_TRUE(std::is_permutation(v.begin(), v.end(), before.begin(), before.end(),
                                    [](const T& a, const T& b) { return same(a, b); }))
        << name << ": length " << n << " lost or duplicated elements";
  }
  std::vector<T> sample;
  for (std::size_t i = 0; i < 48; ++i) sample.push_back(gen(rng, i));
  expect_strict_weak_order(sample, cmp, name);
}

// ---- generators with many ties and the extreme unsigned values ----

inline std::uint32_t tie_u32(Rng& rng) {
  static const std::uint32_t extremes[] = {0u, 1u, 2147483647u, 2147483648u, 4294967295u};
  const auto r = rng() % 16;
  if (r < 3) return extremes[rng() % 5];
  return static_cast<std::uint32_t>(rng() % 8);
}

}  // namespace ordering_checks
