// list_fonts' work (fontconfig's faces with the coverage characters, the family choice, sorting) beside a bare
// FcFontList asking only for the family names of the same fonts, in one run.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>

#include "font_list/font_list.h"

namespace {

void BM_ListFonts(benchmark::State& state) {
  std::size_t families = 0;
  for (auto _ : state) {
    auto list = font_list::list_fonts();
    families = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["families"] = static_cast<double>(families);
}
BENCHMARK(BM_ListFonts)->Unit(benchmark::kMillisecond);

void BM_BareFcFontList(benchmark::State& state) {
  FcInit();
  std::size_t fonts = 0;
  for (auto _ : state) {
    FcPattern* all = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, all, objects);
    fonts = set ? static_cast<std::size_t>(set->nfont) : 0;
    benchmark::DoNotOptimize(set);
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(all);
  }
  state.counters["fonts"] = static_cast<double>(fonts);
}
BENCHMARK(BM_BareFcFontList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
