/*
 * Checks that the console list and the lookup by row number agree. A Fixture fills
 * ConsoleListSources and a Settings profile through chained calls, BuildConsoleList turns both
 * into rows, and Summary shrinks a row to one line that a table of cases compares. ConsoleAt
 * resolves a row number from the same two inputs, so the tests run both on the same state.
 * Building the list can itself change the settings, as it does with hidden entries, which is why
 * some cases look at the settings afterwards. The last test repeats the comparison on random
 * mixes.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "discovery/consolelist.h"
#include "settings/settings.h"
#include "support/config_folder_test.h"

namespace {

// Only the last byte varies: Mac(1) prints as aa0000000001, so the last two hex digits are enough
// for Summary to tell these consoles apart.
HostMAC Mac(uint8_t last) {
  const uint8_t b[6] = {0xaa, 0, 0, 0, 0, last};
  return HostMAC(b);
}

// Builds the list's sources and the settings behind them.
struct Fixture {
  static inline int profiles = 0;  // a fresh profile per fixture: nothing carries over from the last one's store
  // The counter is raised before use and lives as long as the process, so the first fixture opens
  // p1, the next p2, across tests too.
  Settings settings{QStringLiteral("p%1").arg(++profiles)};
  ConsoleListSources sources;

  Fixture& Discovered(uint8_t mac, const char* name, const char* addr, bool ps5 = false,
                      RovendDiscoveryHostState state = ROVEND_DISCOVERY_HOST_STATE_READY) {
    DiscoveryHost h;
    // The id goes in as upper-case text while the rows are expected to carry the MAC in lower
    // case, so the comparisons cover that conversion as well.
    h.host_id = Mac(mac).ToString().toUpper();
    h.host_name = QString::fromUtf8(name);
    h.host_addr = QString::fromUtf8(addr);
    h.ps5 = ps5;
    h.state = state;
    h.running_app_name = QStringLiteral("Game");
    h.running_app_titleid = QStringLiteral("CUSA1");
    sources.discovered.append(h);
    return *this;
  }
  Fixture& Registered(uint8_t mac, const char* nickname, bool ps5 = false) {
    // Zeroed first, so the nickname, copied with one byte to spare, stays terminated.
    rovend_registered_host_t r{};
    r.target = ps5 ? ROVEND_TARGET_PS5_1 : ROVEND_TARGET_PS4_10;
    std::memcpy(r.server_mac, Mac(mac).GetMAC(), 6);
    std::strncpy(r.server_nickname, nickname, sizeof(r.server_nickname) - 1);
    settings.AddRegisteredHost(RegisteredHost(r));
    settings.LoadRegisteredHosts();  // the PS4 count is the stored consoles'
    return *this;
  }
  Fixture& Hidden(uint8_t mac, const char* nickname) {
    settings.AddHiddenHost(HiddenHost(Mac(mac), QString::fromUtf8(nickname)));
    return *this;
  }
  // A manual entry, tied to the registered console `mac` when mac is not 0.
  Fixture& Manual(const char* addr, uint8_t mac = 0) {
    // The entry goes in with id -1, and SetManualHost returns the id it was stored under. Reading
    // it back gives sources.manual the entry with its real id, which the case with two entries for
    // one console compares.
    const int id = settings.SetManualHost(ManualHost(-1, QString::fromUtf8(addr), mac != 0, mac ? Mac(mac) : HostMAC()));
    sources.manual.append(settings.GetManualHost(id));
    return *this;
  }
  // Goes into both maps, by duid and by name, in contrast to DeviceOnly; an entry made here can
  // become a row of its own.
  Fixture& Internet(const char* duid, const char* name, bool ps5 = true) {
    const PsnHost h(QString::fromUtf8(duid), QString::fromUtf8(name), ps5);
    sources.psn_hosts_by_duid.insert(h.GetDuid(), h);
    sources.psn_hosts_by_name.insert(h.GetName(), h);
    return *this;
  }
  // Fills the name map alone. Such a console gets no row, but its duid can still reach a
  // discovered one: in the last table case Pool shows duid=m4.
  Fixture& DeviceOnly(const char* duid, const char* name) {
    sources.psn_hosts_by_name.insert(QString::fromUtf8(name), PsnHost(QString::fromUtf8(duid), QString::fromUtf8(name), false));
    return *this;
  }
  Fixture& Waking(const char* name) {
    sources.waking_nicknames.append(QString::fromUtf8(name));
    return *this;
  }
};

// One row in short: kind, name, then the flags that differ between the cases.
std::string Summary(const QVariant& v) {
  // "D" is tested first, so a discovered row that took in a manual entry reads as D with "merged",
  // not as M. Example: both flags true, name Hall, displayed, registered, MAC ending in 03 and ps5
  // false give "D Hall merged reg mac=03 ps4".
  const QVariantMap row = v.toMap();
  std::string s = row.value("discovered").toBool() ? "D" : (row.value("manual").toBool() ? "M" : "I");
  s += " " + row.value("name").toString().toStdString();
  if (!row.value("display").toBool()) s += " hidden";
  if (row.value("discovered").toBool() && row.value("manual").toBool()) s += " merged";
  if (row.value("registered").toBool()) s += " reg";
  if (!row.value("duid").toString().isEmpty()) s += " duid=" + row.value("duid").toString().toStdString();
  if (row.contains("mac")) s += " mac=" + row.value("mac").toString().right(2).toStdString();
  if (row.contains("ps5")) s += row.value("ps5").toBool() ? " ps5" : " ps4";
  return s;
}

class ConsoleListTest : public client_test::ConfigFolderAppTest {};

TEST_F(ConsoleListTest, RowsFromTheirSources) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> build;
    std::vector<std::string> rows;
    std::function<void(Fixture&)> after = nullptr;  // further checks on the settings and the lookup
  };
  // The expected rows are in list order: discovered, then manual, then internet consoles. The
  // order is part of the check, because ConsoleAt finds a row by its position.
  const std::vector<Case> cases = {
      {"nothing", [](Fixture&) {}, {}},
      {"hidden unregistered console stays as a hidden row; its entry follows the new name",
       [](Fixture& f) { f.Hidden(1, "Old name").Discovered(1, "New name", "10.0.0.2"); },
       {"D New name hidden mac=01 ps4"},
       [](Fixture& f) {
         // ASSERT_EQ leaves just this lambda, which keeps the [0] below from reading an empty
         // list.
         ASSERT_EQ(f.settings.GetHiddenHosts().size(), 1);
         EXPECT_EQ(f.settings.GetHiddenHosts()[0].GetNickname(), QStringLiteral("New name"));
       }},
      {"hidden registered console loses its hidden entry, hidden for this build only",
       [](Fixture& f) { f.Registered(2, "Den").Hidden(2, "Den").Discovered(2, "Den", "10.0.0.3"); },
       {"D Den hidden reg mac=02 ps4"},
       [](Fixture& f) {
         EXPECT_TRUE(f.settings.GetHiddenHosts().isEmpty());
         // The runner has already built the list once, with the row hidden, and the hidden entry
         // is gone. This second build from the same sources therefore shows the row.
         EXPECT_EQ(Summary(BuildConsoleList(f.sources, f.settings).at(0)), "D Den reg mac=02 ps4");
       }},
      {"manual entry at the discovered address merges into the discovered row",
       [](Fixture& f) { f.Registered(3, "Hall").Discovered(3, "Hall", "10.0.0.4").Manual("10.0.0.4", 3); },
       {"D Hall merged reg mac=03 ps4", "M Hall hidden reg mac=03 ps4"},
       [](Fixture& f) {
         // Row 0 is the discovered row, yet the lookup also hands out the manual entry merged into
         // it.
         const DisplayServer s = ConsoleAt(f.sources, f.settings, 0);
         EXPECT_TRUE(s.valid && s.discovered && s.registered);
         EXPECT_EQ(s.manual_host.GetHost(), QStringLiteral("10.0.0.4"));
       }},
      {"two manual entries for one console: both hidden, the lower id is the merged one",
       [](Fixture& f) {
         f.Registered(4, "Loft").Discovered(4, "Loft", "10.0.0.5").Manual("10.0.0.5", 4).Manual("10.0.0.5", 4);
       },
       {"D Loft merged reg mac=04 ps4", "M Loft hidden reg mac=04 ps4", "M Loft hidden reg mac=04 ps4"},
       [](Fixture& f) { EXPECT_EQ(ConsoleAt(f.sources, f.settings, 0).manual_host.GetID(), f.sources.manual[0].GetID()); }},
      {"manual entry at another address is a row of its own; deleted registration shows the address",
       [](Fixture& f) {
         // The entry tied to stored console 5 shows its nickname and ps5. The one tied to console
         // 6 finds no stored registration and falls back to its address, like the one without a
         // MAC.
         f.Registered(5, "Attic", true).Manual("attic.lan", 5).Manual("10.9.9.9", 6).Manual("10.1.1.1");
       },
       {"M Attic reg mac=05 ps5", "M 10.9.9.9", "M 10.1.1.1"}},
      {"internet console named like a discovered one or being woken gets no row",
       [](Fixture& f) {
         // Bedroom's duid d1 moves to the discovered row, Garage is held back by the waking
         // nickname, and Kitchen alone keeps an internet row.
         f.Discovered(7, "Bedroom", "10.0.0.8", true).Internet("d1", "Bedroom").Internet("d2", "Kitchen")
             .Internet("d3", "Garage").Waking("Garage");
       },
       {"D Bedroom duid=d1 mac=07 ps5", "I Kitchen reg duid=d2 ps5"}},
      {"Main PS4 Console listed while a registered PS4 is not seen; the PS5 after it keeps its place",
       [](Fixture& f) {
         // Two PS4s are registered and only Study is discovered, so one is still unseen: Main PS4
         // Console gets row 1 and Porch row 2.
         f.Registered(8, "Study").Registered(9, "Office").Discovered(8, "Study", "10.0.0.9")
             .Internet("a0", "Main PS4 Console", false).Internet("b0", "Porch");
       },
       {"D Study reg mac=08 ps4", "I Main PS4 Console reg duid=a0 ps4", "I Porch reg duid=b0 ps5"},
       [](Fixture& f) {
         EXPECT_EQ(ConsoleAt(f.sources, f.settings, 2).psn_host.GetName(), QStringLiteral("Porch"));
         // With Office discovered too, no registered PS4 is unseen and the Main PS4 Console row
         // goes. The rows are now Study 0, Office 1, Porch 2: one came and one left, so Porch
         // keeps its index and 3 is past the end.
         f.Discovered(9, "Office", "10.0.0.10");
         EXPECT_EQ(ConsoleAt(f.sources, f.settings, 2).psn_host.GetName(), QStringLiteral("Porch"));
         EXPECT_FALSE(ConsoleAt(f.sources, f.settings, 3).valid);
       }},
      {"unregistered PS4 not in the device list takes the main PS4's duid, a PS5 none",
       [](Fixture& f) {
         // Shed is registered but not discovered. Pool is an unregistered PS4 whose name is not in
         // the name map, so it is given m4. MACs 11 and 12 print as 0b and 0c.
         f.Registered(10, "Shed").DeviceOnly("m4", "Main PS4 Console").Discovered(11, "Pool", "10.0.0.11")
             .Discovered(12, "Pier", "10.0.0.12", true);
       },
       {"D Pool duid=m4 mac=0b ps4", "D Pier mac=0c ps5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    c.build(f);
    std::vector<std::string> got;
    // Built before the lookups and before the further checks: the expected rows describe the first
    // build, and a build can change the hidden entries that the next one reads.
    for (const QVariant& row : BuildConsoleList(f.sources, f.settings)) got.push_back(Summary(row));
    EXPECT_EQ(got, c.rows);
    // The row count is the first index past the end. For "nothing" it is 0, so an empty list has
    // no valid row at all.
    EXPECT_FALSE(ConsoleAt(f.sources, f.settings, int(c.rows.size())).valid);
    EXPECT_FALSE(ConsoleAt(f.sources, f.settings, -1).valid);
    if (c.after) c.after(f);
  }
}

TEST_F(ConsoleListTest, DiscoveredRowCarriesEveryKey) {
  Fixture f;
  f.Discovered(1, "Den", "10.0.0.2", false, ROVEND_DISCOVERY_HOST_STATE_STANDBY);
  const QVariantMap row = BuildConsoleList(f.sources, f.settings).at(0).toMap();
  EXPECT_EQ(row.value("address").toString(), QStringLiteral("10.0.0.2"));
  EXPECT_EQ(row.value("mac").toString(), QStringLiteral("aa00000000" "01"));
  EXPECT_EQ(row.value("state").toString(), QStringLiteral("standby"));
  EXPECT_EQ(row.value("app").toString(), QStringLiteral("Game"));
  EXPECT_EQ(row.value("titleId").toString(), QStringLiteral("CUSA1"));
  f.Manual("10.1.1.1");
  const QVariantMap manual = BuildConsoleList(f.sources, f.settings).at(1).toMap();
  EXPECT_EQ(manual.value("state").toString(), QStringLiteral("unknown"));
  EXPECT_FALSE(manual.contains("app"));
  EXPECT_FALSE(manual.contains("mac"));
}

TEST_F(ConsoleListTest, EveryIndexNamesItsRowInRandomMixes) {
  // The fixed seed makes a given build repeat the same 40 mixes, and the trace names the round
  // that failed.
  std::mt19937 rng(81);
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    Fixture f;
    // Gives 0 to n - 1; n must be above 0 because it is the divisor. A loop bounded by pick(5)
    // runs zero to four times.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const char* names[] = {"Den", "Hall", "Loft", "Main PS4 Console", "Porch", "Attic"};
    for (int i = 0, n = pick(5); i < n; i++) {
      // Six MACs, six names and two addresses make duplicates, shared names and merged entries
      // frequent.
      const uint8_t mac = uint8_t(1 + pick(6));
      if (pick(2)) f.Registered(mac, names[pick(6)], pick(2));
      if (pick(3) == 0) f.Hidden(mac, "x");
      f.Discovered(mac, names[pick(6)], pick(2) ? "10.0.0.1" : "10.0.0.2", pick(2));
    }
    for (int i = 0, n = pick(5); i < n; i++) f.Manual(pick(2) ? "10.0.0.1" : "10.0.0.3", uint8_t(pick(7)));
    for (int i = 0, n = pick(6); i < n; i++) f.Internet(std::to_string(pick(9)).c_str(), names[pick(6)], pick(2));
    if (pick(2)) f.Waking(names[pick(6)]);
    const QVariantList rows = BuildConsoleList(f.sources, f.settings);
    for (int i = 0; i < rows.size(); i++) {
      const QVariantMap row = rows[i].toMap();
      const DisplayServer s = ConsoleAt(f.sources, f.settings, i);
      ASSERT_TRUE(s.valid) << i;
      EXPECT_EQ(s.discovered, row.value("discovered").toBool()) << i;
      // The kinds are told apart in this order because a discovered row can carry a duid or a
      // manual entry as well. Manual rows are compared by address, since their name may be the
      // nickname.
      if (s.discovered)
        EXPECT_EQ(s.discovery_host.host_name, row.value("name").toString()) << i;
      else if (!s.psn_host.GetDuid().isEmpty())
        EXPECT_EQ(s.psn_host.GetName(), row.value("name").toString()) << i;
      else
        EXPECT_EQ(s.manual_host.GetHost(), row.value("address").toString()) << i;
      EXPECT_EQ(s.duid, row.value("duid").toString()) << i;
      EXPECT_EQ(s.registered, row.value("registered").toBool()) << i;
    }
    EXPECT_FALSE(ConsoleAt(f.sources, f.settings, int(rows.size())).valid);
  }
}

}  // namespace
