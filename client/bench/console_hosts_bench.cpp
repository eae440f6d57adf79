// Building the console list's rows from their sources (16 discovered consoles, 50 manual entries, 50 internet
// consoles, registered and hidden ones among them) beside copying the same source lists; p50 and p95 in microseconds,
// and the hidden-console writes the builds made (none while no hidden entry changes).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <vector>

#include "discovery/consolelist.h"
#include "settings/settings.h"

namespace {

// The index fills the last two bytes, high byte first, so equal indices give equal addresses:
// Mac(258) ends in 01 02.
HostMAC Mac(int i) {
  const uint8_t b[6] = {0xaa, 0, 0, 0, uint8_t(i >> 8), uint8_t(i)};
  return HostMAC(b);
}

// The input both benchmarks share. dir is declared before settings and so outlives it, which keeps
// the directory there while the settings are destroyed.
struct World {
  QTemporaryDir dir;
  std::unique_ptr<Settings> settings;
  ConsoleListSources sources;
  int hidden_writes = 0;

  World() {
    // Has to come before Settings is built: QSettings applies a new path only to objects created
    // afterwards.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    settings = std::make_unique<Settings>(QStringLiteral("bench"));
    for (int i = 0; i < 16; i++) {
      DiscoveryHost h;
      h.host_id = Mac(i).ToString();
      h.host_name = QStringLiteral("Console %1").arg(i);
      h.host_addr = QStringLiteral("192.168.1.%1").arg(10 + i);
      h.ps5 = i % 2;
      h.state = ROVEND_DISCOVERY_HOST_STATE_READY;
      sources.discovered.append(h);
      // Consoles 0, 4, 8 and 12 become registered and 1, 5, 9 and 13 hidden; the other eight are
      // discovered only.
      if (i % 4 == 0) {
        rovend_registered_host_t r{};
        r.target = h.ps5 ? ROVEND_TARGET_PS5_1 : ROVEND_TARGET_PS4_10;
        std::memcpy(r.server_mac, Mac(i).GetMAC(), 6);
        std::snprintf(r.server_nickname, sizeof(r.server_nickname), "Console %d", i);
        settings->AddRegisteredHost(RegisteredHost(r));
      } else if (i % 4 == 1) {
        settings->AddHiddenHost(HiddenHost(Mac(i), h.host_name));
      }
    }
    for (int i = 0; i < 50; i++) {
      // Each eighth entry, seven in all, carries Mac(0) or Mac(8), the addresses of two registered
      // consoles; the rest have a default HostMAC. Each is read back by the id it was stored
      // under.
      const int id = settings->SetManualHost(
          ManualHost(-1, QStringLiteral("10.0.%1.1").arg(i), i % 8 == 0, i % 8 == 0 ? Mac(i % 16) : HostMAC()));
      sources.manual.append(settings->GetManualHost(id));
    }
    for (int i = 0; i < 50; i++) {
      const PsnHost p(QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')), QStringLiteral("Remote %1").arg(i), i % 2);
      sources.psn_hosts_by_duid.insert(p.GetDuid(), p);
      sources.psn_hosts_by_name.insert(p.GetName(), p);
    }
    // Connected last, so the hidden hosts added above are not counted as writes.
    QObject::connect(settings.get(), &Settings::HiddenHostsUpdated, [this] { hidden_writes++; });
  }
};

World& TheWorld() {
  static World w;
  return w;
}

// Sorts the samples in place and needs at least one; with 2000 of them it reads indices 1000 and
// 1900.
void Report(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p95_us"] = us[us.size() * 95 / 100];
}

void BM_BuildConsoleList(benchmark::State& state) {
  World& w = TheWorld();
  // The world lives on between runs, so the count starts again here.
  w.hidden_writes = 0;
  std::vector<double> us;
  QElapsedTimer t;
  for (auto _ : state) {
    t.start();
    QVariantList rows = BuildConsoleList(w.sources, *w.settings);
    benchmark::DoNotOptimize(rows);
    // The time is read while rows still exists, so destroying the list is not measured.
    us.push_back(double(t.nsecsElapsed()) / 1000.0);
  }
  Report(state, us);
  state.counters["hidden_writes"] = w.hidden_writes;
}
BENCHMARK(BM_BuildConsoleList)->Iterations(2000);

void BM_CopySources(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<double> us;
  QElapsedTimer t;
  for (auto _ : state) {
    t.start();
    ConsoleListSources copy;
    // Built from iterators so that the elements really are copied; assigning a Qt container would
    // only share its data. The maps go through a std::map for the same reason.
    copy.discovered = QList<DiscoveryHost>(w.sources.discovered.begin(), w.sources.discovered.end());
    copy.manual = QList<ManualHost>(w.sources.manual.begin(), w.sources.manual.end());
    copy.psn_hosts_by_duid = QMap<QString, PsnHost>(w.sources.psn_hosts_by_duid.toStdMap());
    copy.psn_hosts_by_name = QMap<QString, PsnHost>(w.sources.psn_hosts_by_name.toStdMap());
    QList<RegisteredHost> registered = w.settings->GetRegisteredHosts();
    QList<HiddenHost> hidden = w.settings->GetHiddenHosts();
    benchmark::DoNotOptimize(copy);
    benchmark::DoNotOptimize(registered);
    benchmark::DoNotOptimize(hidden);
    us.push_back(double(t.nsecsElapsed()) / 1000.0);
  }
  Report(state, us);
}
BENCHMARK(BM_CopySources)->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Rovend");
  QCoreApplication::setApplicationName("Rovend");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
