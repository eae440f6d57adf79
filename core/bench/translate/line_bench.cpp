// The quality filter on a 200-character Arabic translation of a 120-character line (all three checks run: Arabic
// target, local translator), beside text::to_lower of the same translation; the goal is under 20 µs a line.
// A line-cache hit of translate_marked_line (key built, copy returned) beside a bare hash lookup of a key of the same
// length; the goal is under 5 µs.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "text/text.h"
#include "translate/context.h"
#include "translate/line.h"

namespace {

// 120 characters of English.
const std::string kLine =
    "Press the button to open the garage door, then drive the car to the docks before the cops arrive there.....";

// A translation of about 200 characters, with a Latin name and a few suffixed and prefixed words.
std::string arabic_translation() {
  std::string out;
  const char* words[] = {"اضغط", "الزر", "لفتح", "باب", "المرآب", "ثم", "قد", "السيارة", "إلى", "الأرصفة",
                         "قبل", "وصول", "الشرطة", "هناك", "بسرعة", "والآن", "Franklin"};
  for (std::size_t i = 0; text::char_count(out) < 200; ++i) {
    if (!out.empty()) out += ' ';
    out += words[i % std::size(words)];
  }
  return out;
}

config::Config filter_settings() {
  config::Config s;
  s.target_lang = "ar";
  s.engine = "local";
  return s;
}

void BM_QualityFilter(benchmark::State& state) {
  const config::Config s = filter_settings();
  const std::string joined = arabic_translation();
  for (auto _ : state) {
    base::Status ok = translate::check_translation(s, kLine, joined);
    benchmark::DoNotOptimize(ok);
  }
  state.counters["chars"] = static_cast<double>(text::char_count(joined));
}
BENCHMARK(BM_QualityFilter)->Unit(benchmark::kMicrosecond);

void BM_ToLower_SameTranslation(benchmark::State& state) {
  const std::string joined = arabic_translation();
  for (auto _ : state) benchmark::DoNotOptimize(text::to_lower(joined));
}
BENCHMARK(BM_ToLower_SameTranslation)->Unit(benchmark::kMicrosecond);

struct Cached {
  translate::Context ctx;
  translate::Translator t;
  config::Config s;
  std::vector<memory::Segment> highlights{{"garage door", "#ff0000"}};
  std::vector<std::string> icons{"cross"};
  std::string text = "Press ⟦1⟧ to open the garage door, then drive the car to the docks before the cops arrive.";
  std::string key;

  Cached() : t(std::move(translate::new_translator(ctx, "/nonexistent")).value()) {
    s.engine = "deepl";
    s.target_lang = "ar";
    s.deepl_key = "";  // a miss fails at once instead of asking a service
    const std::vector<memory::Segment> answer{
        {"اضغط", std::nullopt}, {" ", std::nullopt}, {"", "icon:cross"},
        {" لفتح باب المرآب ثم قد السيارة إلى الأرصفة قبل وصول الشرطة", std::nullopt}};
    for (int i = 0; i < 200; ++i) t.line_cache.emplace("other line " + std::to_string(i), answer);
    key = translate::line_cache_key(s, text, highlights, icons);
    t.line_cache.emplace(key, answer);
  }
};

void BM_LineCacheHit(benchmark::State& state) {
  Cached c;
  for (auto _ : state) {
    auto got = translate::translate_marked_line(c.t, c.s, c.text, c.highlights, c.icons, nullptr);
    if (!got) state.SkipWithError("the line was not in the cache");
    benchmark::DoNotOptimize(got);
  }
  state.counters["key_bytes"] = static_cast<double>(c.key.size());
}
BENCHMARK(BM_LineCacheHit)->Unit(benchmark::kMicrosecond);

void BM_BareHashLookup_SameKeyLength(benchmark::State& state) {
  Cached c;
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < 200; ++i) map.emplace("other line " + std::to_string(i), i);
  std::string probe(c.key.size(), 'k');
  map.emplace(probe, 1);
  for (auto _ : state) {
    auto it = map.find(probe);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_BareHashLookup_SameKeyLength)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
