// The renderer's read of its settings on each render pass: the values it needs taken from the published render
// snapshot, beside the same values read from the settings stores (what the render pass did before the snapshot).
// The stores live in a temporary configuration folder holding the first-run render parameters and a few more.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSettings>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "settings/settings.h"

namespace {

struct Fixture {
  Fixture() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "rovend-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    root = tmpl;
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    QCoreApplication::setOrganizationName("Rovend");
    QCoreApplication::setApplicationName("Rovend");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString((root / "config").string()));
    settings = std::make_unique<Settings>("bench");
    settings->SetPlaceboPreset(Custom);
    settings->SetPlaceboFrameMixer(FrameMixerOversample);
    settings->SetPlaceboDebandThreshold(4.0f);
    settings->SetPlaceboSigmoidCenter(0.8f);
    settings->SetPlaceboToneMappingFunction(Bt2390);
    settings->SetDisplayTargetPeak(400);
    settings->Sync();
  }
  ~Fixture() {
    settings.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
  std::unique_ptr<Settings> settings;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The values of one render pass: upscaler, preset, frame mixer, the display target, vsync and the deferred swap.
void BM_PassRead_Snapshot(benchmark::State& state) {
  const std::shared_ptr<RenderSnapshotCell> cell = fixture().settings->GetRenderSnapshotCell();
  for (auto _ : state) {
    const std::shared_ptr<const RenderSnapshot> s = cell->Get();
    int sum = int(s->upscaler) + int(s->preset) + int(s->frame_mixer) + s->display_target_contrast + s->display_target_peak +
              s->display_target_trc + s->display_target_prim + s->vsync + s->vulkan_deferred_swap;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PassRead_Snapshot);

void BM_PassRead_SettingsStores(benchmark::State& state) {
  Settings& settings = *fixture().settings;
  for (auto _ : state) {
    int sum = int(settings.GetPlaceboUpscaler()) + int(settings.GetPlaceboPreset()) + int(settings.GetPlaceboFrameMixer()) +
              settings.GetDisplayTargetContrast() + settings.GetDisplayTargetPeak() + settings.GetDisplayTargetTrc() +
              settings.GetDisplayTargetPrim() + settings.GetVSyncEnabled() + settings.GetVulkanDeferredSwap();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PassRead_SettingsStores);

// A rebuild of the custom option set: the pairs handed to libplacebo.
void BM_PlaceboPairs_Snapshot(benchmark::State& state) {
  const std::shared_ptr<RenderSnapshotCell> cell = fixture().settings->GetRenderSnapshotCell();
  for (auto _ : state) {
    QMap<QString, QString> pairs = cell->Get()->placebo_values;
    benchmark::DoNotOptimize(pairs);
  }
}
BENCHMARK(BM_PlaceboPairs_Snapshot);

void BM_PlaceboPairs_SettingsStores(benchmark::State& state) {
  Settings& settings = *fixture().settings;
  for (auto _ : state) {
    QMap<QString, QString> pairs = settings.GetPlaceboValues();
    benchmark::DoNotOptimize(pairs);
  }
}
BENCHMARK(BM_PlaceboPairs_SettingsStores);

}  // namespace

BENCHMARK_MAIN();
