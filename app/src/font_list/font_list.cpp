#include "font_list/font_list.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <string_view>
#include <utility>

#include "text/text.h"

namespace font_list {
namespace {

// The coverage table: a family writes a language when its regular face has every sample character of the row.
struct CoverageRow {
  std::string_view code;
  std::array<char32_t, 3> samples;  // 0 past the row's last sample
};
constexpr std::array<CoverageRow, 22> kCoverage{{
    {"ar", {U'\u0639', U'\u0644', 0}},
    {"ur", {U'\u0639', U'\u06D2', U'\u0679'}},
    {"fa", {U'\u0639', U'\u067E', U'\u06AF'}},
    {"hi", {U'\u0915', U'\u093F', 0}},
    {"mr", {U'\u0915', U'\u0933', 0}},
    {"bn", {U'\u0995', U'\u09BF', 0}},
    {"ta", {U'\u0B95', U'\u0BBF', 0}},
    {"te", {U'\u0C15', U'\u0C3F', 0}},
    {"th", {U'\u0E01', U'\u0E33', 0}},
    {"el", {U'\u03B1', U'\u03A9', 0}},
    {"uk", {U'\u0436', U'\u0456', U'\u0457'}},
    {"vi", {U'\u01A1', U'\u1EA1', U'\u1EBF'}},
    {"tr", {U'\u011F', U'\u0131', U'\u015F'}},
    {"cs", {U'\u0159', U'\u016F', U'\u010D'}},
    {"ro", {U'\u0219', U'\u021B', U'\u0103'}},
    {"id", {U'a', U'g', 0}},
    {"ms", {U'a', U'g', 0}},
    {"nl", {U'a', U'\u00EB', 0}},
    {"fil", {U'a', U'\u00F1', 0}},
    {"sw", {U'a', U'g', 0}},
    {"ja", {U'\u3042', U'\u30A2', U'\u6F22'}},
    {"hu", {U'\u0151', U'\u0171', U'\u00E1'}},
}};

constexpr std::size_t probe_count() {
  std::size_t n = 0;
  for (const CoverageRow& r : kCoverage)
    for (char32_t c : r.samples) n += c != 0;
  return n;
}

constexpr std::array<char32_t, probe_count()> kProbes = [] {
  std::array<char32_t, probe_count()> out{};
  std::size_t i = 0;
  for (const CoverageRow& r : kCoverage)
    for (char32_t c : r.samples)
      if (c != 0) out[i++] = c;
  return out;
}();

// The family's name as a picker shows it: the "en" one when there is one, else the first.
std::string_view family_name(const fonts::Face& f) {
  for (const auto& [name, lang] : f.families)
    if (lang == "en" || lang.starts_with("en-")) return name;
  return f.families.empty() ? std::string_view() : std::string_view(f.families.front().first);
}

// How far a face is from the regular, upright, normal-width one: the slant first, then the width, then the weight.
std::array<int, 3> distance(const fonts::Face& f) {
  return {f.slant == fonts::kUpright ? 0 : 1, std::abs(f.width - fonts::kNormalWidth),
          std::abs(f.weight - fonts::kRegularWeight)};
}

std::vector<std::string> covers(const fonts::Face& f) {
  std::vector<std::string> out;
  std::size_t i = 0;
  for (const CoverageRow& r : kCoverage) {
    bool all = true;
    for (char32_t c : r.samples) {
      if (c == 0) continue;
      all = all && i < f.has.size() && f.has[i];
      ++i;
    }
    if (all) out.emplace_back(r.code);
  }
  return out;
}

}  // namespace

std::span<const char32_t> font_probe_chars() { return kProbes; }

std::vector<FontEntry> font_entries(const std::vector<fonts::Face>& faces) {
  // The families in the order of their first face, each with its face nearest to the regular one.
  struct Family {
    std::string name;
    const fonts::Face* face;
  };
  std::vector<Family> families;
  std::map<std::string_view, std::size_t, std::less<>> index;
  for (const fonts::Face& f : faces) {
    const std::string_view name = family_name(f);
    if (text::trim(name).empty() || name.starts_with('@')) continue;
    auto [it, added] = index.try_emplace(name, families.size());
    if (added) {
      families.push_back({std::string(name), &f});
      continue;
    }
    Family& fam = families[it->second];
    if (distance(f) < distance(*fam.face)) fam.face = &f;
  }
  std::vector<std::pair<std::string, FontEntry>> keyed;
  keyed.reserve(families.size());
  for (const Family& fam : families) keyed.emplace_back(text::to_lower(fam.name), FontEntry{fam.name, covers(*fam.face)});
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FontEntry> out;
  out.reserve(keyed.size());
  for (auto& [key, entry] : keyed) {
    if (!out.empty() && out.back().name == entry.name) continue;
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<FontEntry> list_fonts() { return font_entries(fonts::list_faces(font_probe_chars())); }

}  // namespace font_list
