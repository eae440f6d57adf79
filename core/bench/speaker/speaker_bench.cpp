// The whole analysis of a subtitle line (bracket tags, spoken-language tag, the speaker by the known labels with three
// phrases and by the name label, the bare text), one line at a time over 1000 realistic lines, with per-line
// percentiles as counters (goal: under 0.5 ms at the 95th), beside memory::normalize_key of the same lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "memory/keys.h"
#include "speaker/lines/detect.h"
#include "speaker/lines/tags.h"

namespace {

// 1000 lines in the forms subtitles take: names (some misread, split or run together), language tags, sound tags.
const std::vector<std::string>& lines() {
  static const std::vector<std::string> all = [] {
    const char* spoken[] = {"Hey there, what took you so long?", "Come here, we need to talk about the money.",
                            "Get in the car. Now!", "I told you this would happen, didn't I?",
                            "We go at midnight, not a minute later.", "Hola amigo, donde esta el dinero?",
                            "You think the cops are gonna buy that?", "Keep your head down and follow me.",
                            "That's the last time I trust a guy like him.", "Wait... do you hear that?"};
    const char* openings[] = {"JASON: ", "LUCIA: ", "JASQN: ", "BAE LUXE: ", "DREQUAN, ", "In Spanish: ",
                              "in spanlsh: ", "Unknown Language: ", "[laughing] LUCIA: ", "JASON: [whispering] ",
                              "OFFICER: ", "Real Dimez: ", "", "", "[sighs] ", "Cal: In Spanish: "};
    const char* endings[] = {"", "", "", " [laughs]", ""};
    std::mt19937 rng(31);
    std::vector<std::string> out;
    for (int i = 0; i < 1000; ++i) {
      out.push_back(std::string(openings[rng() % std::size(openings)]) + spoken[rng() % std::size(spoken)] +
                    endings[rng() % std::size(endings)]);
    }
    return out;
  }();
  return all;
}

const std::vector<speaker::SpeakerLabel> kPhrases = {
    {"JASON:", "#ffd25a"}, {"Lucia", "#ff5c5c"}, {"Bae", "#ff7eb6"}};

void percentiles(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  const auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * static_cast<double>(us.size())))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p95_us"] = at(0.95);
  state.counters["goal_p95_us"] = 500;
}

// Times `f` on every line, one line a call; the counters are the per-line percentiles over all rounds.
template <class F>
void per_line(benchmark::State& state, F&& f) {
  const auto& all = lines();
  std::vector<double> us;
  us.reserve(all.size() * 64);
  for (auto _ : state) {
    for (const std::string& line : all) {
      const auto start = std::chrono::steady_clock::now();
      f(line);
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
  percentiles(state, us);
}

void BM_LineAnalysis(benchmark::State& state) {
  per_line(state, [](const std::string& line) {
    const auto tags = speaker::split_bracket_tags(line);
    const std::string_view text = tags ? std::string_view(tags->text) : std::string_view(line);
    auto spoken = speaker::unknown_language_line(text);
    auto tag = speaker::split_language_tag(text);
    auto labelled = speaker::match_known_label(text, kPhrases);
    auto found = speaker::find_speaker(text);
    auto bare = speaker::strip_tags(line);
    benchmark::DoNotOptimize(spoken);
    benchmark::DoNotOptimize(tag);
    benchmark::DoNotOptimize(labelled);
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(bare);
  });
}
BENCHMARK(BM_LineAnalysis);

void BM_NormalizeKey(benchmark::State& state) {
  per_line(state, [](const std::string& line) {
    auto key = memory::normalize_key(line);
    benchmark::DoNotOptimize(key);
  });
}
BENCHMARK(BM_NormalizeKey);

}  // namespace

BENCHMARK_MAIN();
