// Parsing speed of the JSON module beside nlohmann-json and simdjson (DOM), measured in the same run.
//
// Inputs, generated here:
//  * ~10 MB of memory-like JSON lines: {"en":"...","ar":"...","game":"gta6","n":12,"t":1712345678}
//  * a config-like object: ~100 keys of every kind, with nested arrays of objects (areas, profiles) and maps.
// Each benchmark reports bytes/second over the input text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"

namespace {

// Times parsing and writing of two generated texts by the JSON module and its rivals. memory_lines
// and config_doc each build their text once, on the first call, from a fixed seed and with the
// module's own writer, and keep a padded copy of it for simdjson. The line benchmarks parse one
// view after another, the config ones the whole text, and the writing ones parse once and then
// time the output alone. Each benchmark fetches its input before its loop, so the building is not
// timed.
std::string english_text(std::mt19937& rng) {
  // The quotation marks inside "Boss" have to be escaped in JSON, so the parsers meet escapes as
  // well as plain runs of characters.
  static const char* words[] = {"the",  "mission", "go",   "to",      "Lucia",  "car",   "press", "X",
                                "hold", "sprint",  "now",  "meet",    "Jason",  "at",    "the",   "docks",
                                "wait", "for",     "call", "\"Boss\"", "money", "drive", "fast",  "police",
                                "lose", "wanted",  "level", "phone",  "reply",  "text", "map",   "marker"};
  // The distribution includes both ends, hence the minus one: 32 words give indexes 0 to 31.
  std::uniform_int_distribution<int> n(3, 14), w(0, sizeof words / sizeof *words - 1);
  std::string s;
  for (int i = 0, k = n(rng); i < k; ++i) {
    if (i) s += ' ';
    s += words[w(rng)];
  }
  return s;
}

std::string arabic_text(std::mt19937& rng) {
  std::uniform_int_distribution<int> len(3, 9), letter(0x627, 0x64A), words(3, 12);
  std::string s;
  for (int i = 0, k = words(rng); i < k; ++i) {
    if (i) s += ' ';
    for (int j = 0, l = len(rng); j < l; ++j) {
      int cp = letter(rng);
      // 0x63B to 0x640 lie between the two runs of basic letters (0x640 is only a stretching
      // stroke), so they become lam, 0x644.
      if (cp > 0x63A && cp < 0x641) cp = 0x644;
      // Two bytes of UTF-8 are enough, as the whole range lies between 0x80 and 0x7FF. For 0x644
      // the first byte is 0xC0 | 0x19 = 0xD9 and the second 0x80 | 0x04 = 0x84.
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return s;
}

// The views point into the two buffers beside them, so neither buffer may change once they are
// taken. Moving a filled Lines hands the buffers over and keeps the views valid; a copy is ruled
// out by padded_string.
struct Lines {
  std::string text;                  // all lines, '\n' separated
  simdjson::padded_string padded;    // the same bytes with simdjson's padding
  std::vector<std::string_view> views;        // into text
  std::vector<std::string_view> padded_views; // into padded
};

const Lines& memory_lines() {
  static const Lines lines = [] {
    Lines l;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> n(0, 500);
    // The size is checked before a line is added, so the text ends on a whole line, a little past
    // 10,000,000 bytes.
    for (int count = 0; l.text.size() < 10 * 1000 * 1000; ++count) {
      // A braced list is evaluated from left to right, so the random draws keep their order and
      // the seed gives the same text again.
      json::Value v = json::Object{{"en", english_text(rng)},
                                   {"ar", arabic_text(rng)},
                                   {"game", "gta6"},
                                   {"n", n(rng)},
                                   {"t", 1712345678 + count}};
      l.text += json::to_string(v);
      l.text += '\n';
    }
    // Taken only when the text is complete: offsets then match in both buffers, and no later
    // growth can move the text from under its views.
    l.padded = simdjson::padded_string(l.text);
    std::size_t start = 0;
    while (start < l.text.size()) {
      // The last line ends in a newline too, so the search always finds one. The views leave the
      // newline out.
      std::size_t end = l.text.find('\n', start);
      l.views.emplace_back(l.text.data() + start, end - start);
      l.padded_views.emplace_back(l.padded.data() + start, end - start);
      start = end + 1;
    }
    return l;
  }();
  return lines;
}

struct Doc {
  std::string text;
  simdjson::padded_string padded;
};

const Doc& config_doc() {
  static const Doc doc = [] {
    // One generator feeds the whole document, so adding or moving a draw changes the random values
    // after it.
    std::mt19937 rng(11);
    json::Value cfg = json::Value::object();
    for (int i = 0; i < 40; ++i) cfg["text_" + std::to_string(i)] = english_text(rng);
    for (int i = 0; i < 25; ++i) cfg["flag_" + std::to_string(i)] = (i % 3) == 0;
    // The draws reach 4294967295, past a signed 32-bit int; the cast stores them as unsigned
    // 64-bit numbers.
    for (int i = 0; i < 15; ++i) cfg["num_" + std::to_string(i)] = static_cast<std::uint64_t>(rng());
    // Dividing by 7 mostly gives fractions without an end (1 / 7.0 is 0.142857...), so the number
    // code has long digit runs to handle.
    for (int i = 0; i < 8; ++i) cfg["float_" + std::to_string(i)] = (rng() % 1000) / 7.0;
    // Called 48 times, 12 for the top list and 6 for each of 6 profiles. Ids repeat between the
    // lists, while the name is drawn anew.
    auto area = [&](int i) {
      return json::Value(json::Object{{"id", "area" + std::to_string(i)}, {"name", english_text(rng)},
                                      {"enabled", true}, {"x", 0.1}, {"y", 0.25}, {"w", 0.3}, {"h", 0.1},
                                      {"placement", "above"}, {"font_scale", 1.0}, {"match_size", true},
                                      {"font_family", "Tajawal"}, {"text_pos", ""}, {"background", ""},
                                      {"out_x", 0.1}, {"out_y", 0.6}, {"out_w", 0.8}, {"out_h", 0.15},
                                      {"out_valign", "bottom"}, {"out_halign", "center"}, {"centered_only", false},
                                      {"needs_box", false}, {"bubbles", false}, {"box_anchor", nullptr},
                                      {"style", json::Object{{"font_family", "Segoe UI"}, {"font_size", 26.0},
                                                             {"bold", true}, {"bg_opacity", 0.65}}}});
    };
    json::Array areas;
    for (int i = 0; i < 12; ++i) areas.push_back(area(i));
    cfg["areas"] = areas;
    json::Array profiles;
    for (int p = 0; p < 6; ++p) {
      json::Array pa;
      for (int i = 0; i < 6; ++i) pa.push_back(area(i));
      profiles.push_back(json::Object{{"id", "game" + std::to_string(p)}, {"name", english_text(rng)},
                                      {"areas", pa}, {"timing", json::Array{100, 80, 300}}});
    }
    cfg["profiles"] = profiles;
    json::Value readers = json::Value::object();
    for (int i = 0; i < 20; ++i) readers["page_" + std::to_string(i)] = i % 2 ? "paddle" : "system";
    cfg["readers"] = readers;
    cfg["crop"] = json::Array{0.1, 0.2, 0.5, 0.5};
    Doc d;
    // The indentation is part of the input: parsers have to skip it, and it counts in the bytes
    // per second.
    d.text = json::to_pretty_string(cfg);
    d.padded = simdjson::padded_string(d.text);
    return d;
  }();
  return doc;
}

// A typed record of the memory line, read straight from text.
struct Line {
  std::string en, ar, game;
  std::optional<std::uint64_t> n;
  std::uint64_t t = 0;
};
// The pointer is never read; its type alone selects the record, so callers may pass null. The
// field table is built once and shared.
const json::Record<Line>& json_record(const Line*) {
  static const json::Record<Line> r = json::Record<Line>("Line")
                                          .field("en", &Line::en)
                                          .field("ar", &Line::ar)
                                          .field("game", &Line::game)
                                          .field("n", &Line::n)
                                          .field("t", &Line::t);
  return r;
}

void BM_Lines_Ours(benchmark::State& state) {
  const Lines& l = memory_lines();
  for (auto _ : state) {
    for (std::string_view line : l.views) {
      // The value lives for one pass of the loop, so freeing the tree is timed along with building
      // it.
      auto v = json::parse(line);
      if (!v) state.SkipWithError("parse failed");
      benchmark::DoNotOptimize(v);
    }
  }
  // Counts the whole text, newlines included, though the views skip them. The line benchmarks all
  // count this way, so their rates compare.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * l.text.size()));
}

void BM_Lines_OursRecord(benchmark::State& state) {
  const Lines& l = memory_lines();
  const auto& rec = json_record(static_cast<const Line*>(nullptr));
  // One record is filled again for each line, and no tree of values is built.
  Line out;
  for (auto _ : state) {
    for (std::string_view line : l.views) {
      json::Reader r(line);
      if (!rec.read_into(r, out) || !r.finish()) state.SkipWithError("read failed");
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * l.text.size()));
}

void BM_Lines_Nlohmann(benchmark::State& state) {
  const Lines& l = memory_lines();
  for (auto _ : state) {
    for (std::string_view line : l.views) {
      // On bad input this throws, so there is no result to check.
      auto v = nlohmann::json::parse(line);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * l.text.size()));
}

void BM_Lines_Simdjson(benchmark::State& state) {
  const Lines& l = memory_lines();
  // One parser serves the whole run and keeps its buffers between parses. A document lives inside
  // its parser and is valid only until the next parse.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    for (std::string_view line : l.padded_views) {
      // The lines lie inside one padded buffer, so no copy is needed.
      auto doc = parser.parse(line.data(), line.size(), false);
      if (doc.error()) state.SkipWithError("parse failed");
      benchmark::DoNotOptimize(doc);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * l.text.size()));
}

void BM_Config_Ours(benchmark::State& state) {
  const Doc& d = config_doc();
  for (auto _ : state) {
    auto v = json::parse(d.text);
    if (!v) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.text.size()));
}

void BM_Config_Nlohmann(benchmark::State& state) {
  const Doc& d = config_doc();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(d.text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.text.size()));
}

void BM_Config_Simdjson(benchmark::State& state) {
  const Doc& d = config_doc();
  simdjson::dom::parser parser;
  for (auto _ : state) {
    // The padded_string already has the spare bytes simdjson reads past the end, so the text is
    // not copied first.
    auto doc = parser.parse(d.padded);
    if (doc.error()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.text.size()));
}

void BM_Config_OursWrite(benchmark::State& state) {
  const Doc& d = config_doc();
  json::Value v = *json::parse(d.text);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string s = json::to_pretty_string(v);
    // Sums what was really written, since the two writers need not produce the same number of
    // bytes for one document.
    bytes += s.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_Config_NlohmannWrite(benchmark::State& state) {
  const Doc& d = config_doc();
  nlohmann::json v = nlohmann::json::parse(d.text);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Indents by two spaces. The default nlohmann object keeps its keys sorted, so their order can
    // differ from the input's.
    std::string s = v.dump(2);
    bytes += s.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_Lines_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lines_OursRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lines_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lines_Simdjson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Config_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Config_Nlohmann)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Config_Simdjson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Config_OursWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Config_NlohmannWrite)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
