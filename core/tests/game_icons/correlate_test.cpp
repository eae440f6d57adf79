// The correlation of a candidate grid with the icon templates: the prepared sums give the scores of a plain 32-bit
// reading of the rule, for grids and templates of any lengths, and the aspect and evenness rules hold.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "game_icons/icons.h"

namespace {

using Scores = std::vector<std::pair<std::string, float>>;
using Templates = std::vector<std::pair<std::string, game_icons::IconTemplate>>;

// The rule read literally, all in 32-bit floats.
Scores literal(const Templates& table, float A, float F, const std::vector<float>& s) {
  Scores out;
  const std::size_t n = s.size();
  for (const auto& [name, t] : table) {
    // A template is skipped unless its aspect lies strictly within 35 % of A: for A 1.0 an aspect
    // of 1.3 stays and 1.4 goes. A skipped template gets no entry, so the result can be shorter
    // than the table.
    if (!(std::abs(t.aspect / A - 1.0f) < 0.35f)) continue;
    const std::size_t m = std::min(t.luma.size(), t.alpha.size());
    std::vector<float> b(m);
    // Alpha 1 gives the template's own value and alpha 0 the fill F; luma 0.8 at alpha 0.5 over a
    // fill of 0.2 gives 0.5.
    for (std::size_t j = 0; j < m; ++j) b[j] = t.luma[j] * t.alpha[j] + (1.0f - t.alpha[j]) * F;
    float ss = 0.0f, sb = 0.0f;
    for (float v : s) ss += v;
    for (float v : b) sb += v;
    // Both sums are divided by the candidate's length n, even when the template has m cells. With
    // n 64 and m 16 the template's mean is a quarter of its plain average, and the prepared sums
    // must reproduce that.
    const float ms = ss / static_cast<float>(n), mb = sb / static_cast<float>(n);
    float sxy = 0.0f, sxx = 0.0f, syy = 0.0f;
    for (std::size_t j = 0; j < std::min(n, m); ++j) {
      const float ds = s[j] - ms, db = b[j] - mb;
      sxy += ds * db;
      sxx += ds * ds;
      syy += db * db;
    }
    // A side with almost no variation scores 0, which also avoids a division by zero.
    out.emplace_back(name, (syy <= 0.000001f || sxx <= 0.000001f) ? 0.0f : sxy / std::sqrt(syy * sxx));
  }
  return out;
}

void expect_close(const Scores& got, const Scores& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, want[i].first) << what;
    EXPECT_NEAR(got[i].second, want[i].second, 1e-4) << what << " " << got[i].first;
  }
}

// Each call draws n values from the shared generator, so adding or moving a call changes the data
// drawn after it.
std::vector<float> uniform(std::mt19937& rng, std::size_t n) {
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

game_icons::IconTemplate tpl(float aspect, std::vector<float> luma, std::vector<float> alpha) {
  game_icons::IconTemplate t;
  t.aspect = aspect;
  t.luma = std::move(luma);
  t.alpha = std::move(alpha);
  return t;
}

TEST(CorrelateTemplates, PreparedSumsMatchTheLiteralRule) {
  std::mt19937 rng(20261217);
  // About two lengths in three are 1024 and the rest run from 1 to 1200, so grids and templates
  // meet as equal, shorter and longer.
  const auto length = [&] { return rng() % 3 == 0 ? std::size_t{1} + rng() % 1200 : std::size_t{1024}; };
  for (int round = 0; round < 200; ++round) {
    Templates table;
    for (int k = 0; k < 5; ++k) {
      const std::size_t m = length();
      // One time in five alpha draws a length of its own, which may differ from that of luma.
      auto alpha = uniform(rng, rng() % 5 == 0 ? length() : m);
      if (rng() % 2) {
        for (float& a : alpha) a = a < 0.5f ? 0.0f : 1.0f;  // cut-out pictures: the cell is in or out
      }
      table.emplace_back("T" + std::to_string(k), tpl(0.8f + 0.1f * static_cast<float>(rng() % 7), uniform(rng, m), alpha));
    }
    const game_icons::TemplateTable prepared(table);
    const std::vector<float> s = uniform(rng, length());
    // A runs from 0.9 to 1.3 and the template aspects from 0.8 to 1.4, so pairs can fall on both
    // sides of the window: 1.4 / 0.9 is 1.56 and is skipped.
    const float A = 0.9f + 0.05f * static_cast<float>(rng() % 9);
    const float F = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    expect_close(game_icons::correlate_templates(prepared, A, F, s), literal(table, A, F, s),
                 "round " + std::to_string(round) + ", n " + std::to_string(s.size()));
  }

  // the built-in buttons
  Templates builtins;
  for (const auto& it : game_icons::builtin_templates().items()) builtins.emplace_back(it.name, it.tpl);
  ASSERT_EQ(builtins.size(), game_icons::builtin_icon_names().size());
  for (int round = 0; round < 20; ++round) {
    const std::vector<float> s = uniform(rng, game_icons::kCells);
    const float F = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    expect_close(game_icons::correlate_templates(game_icons::builtin_templates(), 1.0f, F, s),
                 literal(builtins, 1.0f, F, s), "built-in round " + std::to_string(round));
  }
}

TEST(CorrelateTemplates, AspectWindow) {
  std::mt19937 rng(5);
  const auto luma = uniform(rng, 16), alpha = uniform(rng, 16);
  const float A = 1.5f;
  // The distances from 1 are 0.4, 0.3, 0.3 and 0.4, so with the limit of 0.35 the two middle
  // entries remain, in table order.
  const game_icons::TemplateTable table(Templates{{"x1.4", tpl(1.4f * A, luma, alpha)},
                                                  {"x1.3", tpl(1.3f * A, luma, alpha)},
                                                  {"x0.7", tpl(0.7f * A, luma, alpha)},
                                                  {"x0.6", tpl(0.6f * A, luma, alpha)}});
  const Scores got = game_icons::correlate_templates(table, A, 0.5f, uniform(rng, 16));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, "x1.3");
  EXPECT_EQ(got[1].first, "x0.7");
}

TEST(CorrelateTemplates, EvenSidesScoreZeroAndEqualLengthsGiveTheCorrelation) {
  std::mt19937 rng(9);
  const auto s = uniform(rng, 64);
  const auto luma = uniform(rng, 64);
  // Opaque entries ignore the fill, so their blend is s or 1 - s, whose deviations from the mean
  // equal those of s or their negatives: scores 1 and -1.
  const game_icons::TemplateTable table(Templates{
      {"opaque", tpl(1.0f, s, std::vector<float>(64, 1.0f))},          // the candidate itself
      {"inverse", tpl(1.0f, [&] { auto v = s; for (float& x : v) x = 1.0f - x; return v; }(), std::vector<float>(64, 1.0f))},
      {"clear", tpl(1.0f, luma, std::vector<float>(64, 0.0f))},        // the blend is the fill everywhere
      {"mixed", tpl(1.0f, luma, uniform(rng, 64))},
  });
  const Scores got = game_icons::correlate_templates(table, 1.0f, 0.3f, s);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_NEAR(got[0].second, 1.0f, 1e-5);
  EXPECT_NEAR(got[1].second, -1.0f, 1e-5);
  EXPECT_EQ(got[2].second, 0.0f);

  // Pearson's coefficient, in doubles
  const auto& t = table.items()[3].tpl;
  // Candidate and template both have 64 cells here, so dividing by n gives true means and the rule
  // becomes the usual coefficient.
  std::vector<double> b(64);
  for (int j = 0; j < 64; ++j) b[j] = t.luma[j] * t.alpha[j] + (1.0 - t.alpha[j]) * 0.3;
  double ms = 0, mb = 0;
  for (int j = 0; j < 64; ++j) ms += s[j], mb += b[j];
  ms /= 64, mb /= 64;
  double sxy = 0, sxx = 0, syy = 0;
  for (int j = 0; j < 64; ++j) sxy += (s[j] - ms) * (b[j] - mb), sxx += (s[j] - ms) * (s[j] - ms), syy += (b[j] - mb) * (b[j] - mb);
  EXPECT_NEAR(got[3].second, sxy / std::sqrt(sxx * syy), 1e-5);

  // an even candidate scores 0 against every template
  for (const auto& [name, score] : game_icons::correlate_templates(table, 1.0f, 0.3f, std::vector<float>(64, 0.42f))) {
    EXPECT_EQ(score, 0.0f) << name;
  }
  for (const auto& [name, score] :
       game_icons::correlate_templates(game_icons::builtin_templates(), 1.0f, 0.3f, std::vector<float>(game_icons::kCells, 0.7f))) {
    EXPECT_EQ(score, 0.0f) << name;
  }
}

}  // namespace
