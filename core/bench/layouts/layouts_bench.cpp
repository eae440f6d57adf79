// Writing screen layouts as event payloads: a 50-item menu layout (goal: under 50 us) and a card with a 50 KB
// picture (goal: under 1 ms). Each case reports its goal beside the measured time.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "json/writer.h"
#include "screens/layout_json.h"

namespace {

// Builds the same pause menu on each call, with no randomness, so the value and record benchmarks
// below measure an equal layout.
screens::ScreenLayout menu_layout() {
  screens::ScreenLayout l;
  l.id = "pause";
  l.title = {0.1, 0.05, 0.3, 0.08};
  l.title_en = "PAUSED";
  l.title_ar = "\xD9\x85\xD8\xAA\xD9\x88\xD9\x82\xD9\x81";
  l.follow = "menu";
  l.content_rect = screens::Rect{0.05, 0.1, 0.9, 0.8};
  for (int i = 0; i < 50; ++i) {
    screens::MenuText m;
    m.en = "Menu entry number " + std::to_string(i);
    // The Arabic is spelled as UTF-8 bytes. A hex escape swallows every hex digit that follows it,
    // so the number is appended at run time after a space and never stands directly behind an
    // escape.
    m.ar = "\xD8\xB9\xD9\x86\xD8\xB5\xD8\xB1 \xD8\xB1\xD9\x82\xD9\x85 " + std::to_string(i);
    // Entry tops step by 0.015 and each entry is 0.014 high, so neighbours keep a gap of 0.001;
    // the last one, i = 49, starts at 0.1 + 0.735 = 0.835.
    m.rect = {0.1, 0.1 + i * 0.015, 0.3, 0.014};
    m.bg = "#101010";
    m.fg = "#ffffff";
    m.line_h = 0.0123456789;
    m.item = true;
    m.lines = 1;
    m.weight = 700;
    l.menu.push_back(std::move(m));
  }
  return l;
}

screens::ScreenLayout card_layout() {
  screens::ScreenLayout l;
  screens::Card c;
  c.rect = {0.6, 0.3, 0.3, 0.2};
  // 22 characters of prefix plus 51,200 letters make a string of 51,222 bytes, which far outweighs
  // the rest of the card.
  c.pic = "data:image/png;base64," + std::string(50 * 1024, 'A');
  c.title_en = "Vice Beach";
  c.text_en = "A sunny place by the sea.";
  c.text_ar = "\xD9\x85\xD9\x83\xD8\xA7\xD9\x86 \xD9\x85\xD8\xB4\xD9\x85\xD8\xB3";
  c.sub = {{"2 players", "", "", 0.02, false}};
  c.rows = {{"REWARD", "", "$5,000", "$5,000", "#00ff00", {}}};
  l.cards.push_back(std::move(c));
  return l;
}

// Call it after the timed loop, when iterations() holds the full count. text_bytes is the size of
// one round's text; the goal is only shown as a counter, so a slow run does not fail.
void report(benchmark::State& state, double goal_us, std::size_t text_bytes) {
  state.counters["goal_us"] = goal_us;
  state.counters["text_bytes"] = static_cast<double>(text_bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_bytes));
}

// The value that the engine sends, turned into its text.
void BM_MenuLayoutValueToText(benchmark::State& state) {
  // Built once before the loop, so only the writing is timed.
  const json::Value v = screens::layout_to_value(menu_layout());
  for (auto _ : state) benchmark::DoNotOptimize(json::to_string(v));
  report(state, 50, json::to_string(v).size());
}

void BM_CardWithPictureValueToText(benchmark::State& state) {
  const json::Value v = screens::layout_to_value(card_layout());
  for (auto _ : state) benchmark::DoNotOptimize(json::to_string(v));
  // The text is written once more outside the loop just to learn its size; 1000 us is the 1 ms
  // goal.
  report(state, 1000, json::to_string(v).size());
}

// The whole way from the record: record to value, value to text.
void BM_MenuLayoutRecordToText(benchmark::State& state) {
  const screens::ScreenLayout l = menu_layout();
  // The temporary value is built and destroyed in every round, so both costs are part of the time.
  for (auto _ : state) benchmark::DoNotOptimize(json::to_string(screens::layout_to_value(l)));
  report(state, 50, json::to_string(screens::layout_to_value(l)).size());
}

void BM_CardWithPictureRecordToText(benchmark::State& state) {
  const screens::ScreenLayout l = card_layout();
  for (auto _ : state) benchmark::DoNotOptimize(json::to_string(screens::layout_to_value(l)));
  report(state, 1000, json::to_string(screens::layout_to_value(l)).size());
}

// The unit matches the goal_us counter, so time and goal can be compared without converting.
BENCHMARK(BM_MenuLayoutValueToText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardWithPictureValueToText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuLayoutRecordToText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CardWithPictureRecordToText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
