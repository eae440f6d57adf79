// Console records and the host lists of a profile, and the sealing of their secrets.
#include <cstring>

#include "settings_fixture.h"

namespace {

using HostsTest = SettingsTest;

HostMAC mac(std::uint8_t last, std::uint8_t fifth = 0) {
  const std::uint8_t bytes[6] = {0, 0, 0, 0, fifth, last};
  return HostMAC(bytes);
}

rovend_registered_host_t registration(RovendTarget target, std::uint8_t mac_last, const char* nickname) {
  rovend_registered_host_t r{};
  r.target = target;
  std::strcpy(r.ap_ssid, "ssid");
  std::strcpy(r.ap_key, "ap-secret");
  std::memcpy(r.server_nickname, nickname, std::strlen(nickname));
  r.server_mac[5] = mac_last;
  for (int i = 0; i < 16; ++i) {
    r.rp_regist_key[i] = static_cast<char>('a' + i);
    r.rp_key[i] = static_cast<std::uint8_t>(0xf0 + i);
  }
  r.rp_key_type = 2;
  r.console_pin = 0;
  return r;
}

// Writes registered_hosts elements in the clear, as earlier versions stored them.
void write_clear_registered(QSettings& s, const std::vector<std::pair<QByteArray, QByteArray>>& mac_and_rp_key,
                            int target) {
  s.beginWriteArray("registered_hosts");
  for (int i = 0; i < static_cast<int>(mac_and_rp_key.size()); ++i) {
    s.setArrayIndex(i);
    s.setValue("target", target);
    s.setValue("server_nickname", QStringLiteral("PS-%1").arg(i));
    s.setValue("server_mac", mac_and_rp_key[i].first);
    s.setValue("rp_key", mac_and_rp_key[i].second);
    s.setValue("rp_regist_key", QByteArray(16, 'r'));
    s.setValue("ap_key", "clear-ap-key");
    s.setValue("console_pin", "1234");
  }
  s.endArray();
}

TEST_F(HostsTest, HostMacOrderAndText) {
  EXPECT_LT(mac(1), mac(0, 1));
  EXPECT_FALSE(mac(0, 1) < mac(1));
  EXPECT_EQ(mac(1).ToString(), "000000000001");
  const std::uint8_t bytes[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
  EXPECT_EQ(HostMAC(bytes).ToString(), "0a1b2c3d4e5f");
  EXPECT_TRUE(HostMAC::FromByteArray(QByteArray(5, 'x')).IsNull());
}

TEST_F(HostsTest, RecordFromRegistrationAndConsolePin) {
  RegisteredHost host(registration(1000100, 7, "Living room"));
  EXPECT_EQ(host.GetServerNickname(), "Living room");
  EXPECT_EQ(host.GetAPKey(), "ap-secret");
  EXPECT_EQ(host.GetConsolePin(), "0");
  EXPECT_EQ(host.GetRPRegistKey(), QByteArray("abcdefghijklmnop"));
  EXPECT_EQ(host.GetServerMAC(), mac(7));
  EXPECT_TRUE(host.IsPS5());

  // A nickname filling its whole field has no NUL: it ends with the field.
  rovend_registered_host_t full = registration(1000, 1, "");
  std::memset(full.server_nickname, 'n', sizeof(full.server_nickname));
  EXPECT_EQ(RegisteredHost(full).GetServerNickname(), QString(32, u'n'));

  RegisteredHost::SetConsolePin(host, QString("12") + QChar(u'\0') + "34");
  EXPECT_EQ(host.GetConsolePin(), "12");
  RegisteredHost::SetConsolePin(host, "0042");
  EXPECT_EQ(host.GetConsolePin(), "0042");
}

TEST_F(HostsTest, StoredElementsWithWrongLengthsAndDoubledKeys) {
  {
    auto s = store("Rovend-p");
    // Two PS4 elements with 5-byte MACs (both become the zero MAC), one with a 17-byte rp_key, one PS5 sharing a
    // nickname with the third.
    write_clear_registered(*s,
                           {{QByteArray(5, '\1'), QByteArray(16, 'k')},
                            {QByteArray(5, '\2'), QByteArray(16, 'k')},
                            {QByteArray(6, '\3'), QByteArray(17, 'k')}},
                           1000);
    s->beginWriteArray("registered_hosts");
    s->setArrayIndex(3);
    s->setValue("target", 1000100);
    s->setValue("server_nickname", "PS-2");
    s->setValue("server_mac", QByteArray(6, '\4'));
    s->endArray();
  }
  Settings settings("p");
  const QList<RegisteredHost> hosts = settings.GetRegisteredHosts();
  ASSERT_EQ(hosts.size(), 3);
  EXPECT_TRUE(hosts[0].GetServerMAC().IsNull());
  EXPECT_EQ(hosts[0].GetServerNickname(), "PS-1");  // the later of the two zero-MAC elements
  EXPECT_EQ(hosts[1].GetRPKey(), QByteArray(16, '\0'));
  EXPECT_EQ(settings.GetPS4RegisteredHostCount(), 3);
  EXPECT_TRUE(settings.HasPS4RegisteredHost());
  // One nickname, two consoles: the nickname map holds the later one.
  EXPECT_TRUE(settings.GetNicknameRegisteredHost("PS-2").IsPS5());

  settings.RemoveRegisteredHost(HostMAC::FromByteArray(QByteArray(6, '\4')));
  EXPECT_FALSE(settings.HasNicknameRegisteredHost("PS-2"));
  EXPECT_EQ(settings.GetRegisteredHosts().size(), 2);
  EXPECT_EQ(settings.GetPS4RegisteredHostCount(), 3);  // recounted only when the list is loaded
}

TEST_F(HostsTest, AddingAPs4KeepsTheCountUntilReload) {
  Settings settings("p");
  int signals_seen = 0;
  QObject::connect(&settings, &Settings::RegisteredHostsUpdated, [&] { ++signals_seen; });
  settings.AddRegisteredHost(RegisteredHost(registration(1000, 9, "Den")));
  EXPECT_EQ(signals_seen, 1);
  EXPECT_FALSE(settings.HasPS4RegisteredHost());
  EXPECT_TRUE(settings.HasRegisteredHost(mac(9)));
  settings.RemoveRegisteredHost(mac(8));  // not there: no save, no signal
  EXPECT_EQ(signals_seen, 1);
  settings.LoadRegisteredHosts();
  EXPECT_TRUE(settings.HasPS4RegisteredHost());
  EXPECT_TRUE(settings.GetAutoConnectHost().GetServerNickname().isEmpty());
  settings.SetAutoConnectHost(mac(9).ToByteArray());
  EXPECT_EQ(settings.GetAutoConnectHost().GetServerNickname(), "Den");
}

TEST_F(HostsTest, ManualIdsAndElementsWithoutId) {
  {
    auto s = store("Rovend-p");
    s->beginWriteArray("manual_hosts");
    const int ids[] = {0, 4, -100};
    for (int i = 0; i < 3; ++i) {
      s->setArrayIndex(i);
      if (ids[i] != -100) s->setValue("id", ids[i]);
      s->setValue("host", QStringLiteral("host-%1").arg(i));
    }
    s->endArray();
  }
  Settings settings("p");
  EXPECT_EQ(settings.GetManualHosts().size(), 2);  // the element without "id" is dropped
  EXPECT_EQ(settings.SetManualHost(ManualHost()), 5);
  EXPECT_EQ(settings.SetManualHost(ManualHost()), 6);
  EXPECT_EQ(settings.SetManualHost(ManualHost(2, "two", false, HostMAC())), 2);
  EXPECT_EQ(settings.SetManualHost(ManualHost()), 7);
  EXPECT_EQ(settings.GetManualHost(2).GetHost(), "two");

  SignalCount manual(&settings, &Settings::ManualHostsUpdated);
  SignalCount hidden(&settings, &Settings::HiddenHostsUpdated);
  settings.RemoveManualHost(42);
  settings.RemoveHiddenHost(mac(1));
  EXPECT_EQ(manual.count(), 1);
  EXPECT_EQ(hidden.count(), 0);

  Settings reread("p");
  const QList<ManualHost> hosts = reread.GetManualHosts();
  ASSERT_EQ(hosts.size(), 6);
  EXPECT_EQ(hosts[0].GetID(), 0);
  EXPECT_EQ(hosts[5].GetID(), 7);
  EXPECT_EQ(store("Rovend-p")->value("manual_hosts/size").toInt(), 6);
}

TEST_F(HostsTest, NoSecretInClearInAnyConfFile) {
  {
    Settings settings("p");
    RegisteredHost host(registration(1000100, 3, "Den"));
    RegisteredHost::SetConsolePin(host, "987654");
    settings.AddRegisteredHost(host);
    settings.SetPsnAuthToken("auth-token-text");
    settings.SetPsnRefreshToken("refresh-token-text");
  }
  for (const char* file : {"Rovend-p", "Rovend", "pl_render_params"}) {
    const std::string text = read_conf(file);
    for (const char* secret : {"ap-secret", "987654", "abcdefghijklmnop", "auth-token-text", "refresh-token-text"})
      EXPECT_EQ(text.find(secret), std::string::npos) << file << " holds " << secret;
  }
  const std::string text = read_conf("Rovend-p");
  EXPECT_EQ(text.find("\\xf0\\xf1"), std::string::npos);  // rp_key bytes
  EXPECT_NE(text.find("sealed:v1:"), std::string::npos);

  // The key file is the user's own.
  const auto key = data() / "Rovend" / "Rovend" / "user.key";
  ASSERT_TRUE(std::filesystem::exists(key));
  EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all, std::filesystem::perms(0600));
  EXPECT_EQ(std::filesystem::status(key.parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0700));

  Settings reread("p");
  const RegisteredHost back = reread.GetRegisteredHost(mac(3));
  EXPECT_EQ(back.GetAPKey(), "ap-secret");
  EXPECT_EQ(back.GetConsolePin(), "987654");
  EXPECT_EQ(back.GetRPRegistKey(), QByteArray("abcdefghijklmnop"));
  EXPECT_EQ(back.GetRPKey()[0], static_cast<char>(0xf0));
  EXPECT_EQ(reread.GetPsnAuthToken(), "auth-token-text");
  EXPECT_EQ(reread.GetPsnRefreshToken(), "refresh-token-text");
}

TEST_F(HostsTest, ClearValuesOfEarlierVersionsReadAndAreSealedOnOpening) {
  {
    auto s = store("Rovend-p");
    write_clear_registered(*s, {{QByteArray(6, '\5'), QByteArray(16, 'k')}}, 1000100);
    s->setValue("settings/psn_auth_token", "old-clear-token");
  }
  {
    Settings settings("p");
    const RegisteredHost host = settings.GetRegisteredHost(HostMAC::FromByteArray(QByteArray(6, '\5')));
    EXPECT_EQ(host.GetRPKey(), QByteArray(16, 'k'));
    EXPECT_EQ(host.GetAPKey(), "clear-ap-key");
    EXPECT_EQ(host.GetConsolePin(), "1234");
    EXPECT_EQ(settings.GetPsnAuthToken(), "old-clear-token");
  }
  const std::string text = read_conf("Rovend-p");
  for (const char* secret : {"clear-ap-key", "1234", "kkkkkkkkkkkkkkkk", "rrrrrrrrrrrrrrrr", "old-clear-token"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  Settings reread("p");
  EXPECT_EQ(reread.GetRegisteredHost(HostMAC::FromByteArray(QByteArray(6, '\5'))).GetRPKey(), QByteArray(16, 'k'));
  EXPECT_EQ(reread.GetPsnAuthToken(), "old-clear-token");
}

TEST_F(HostsTest, AForeignKeyFileLeavesTheValueAsRead) {
  {
    Settings settings("p");
    settings.AddRegisteredHost(RegisteredHost(registration(1000100, 3, "Den")));
    settings.SetPsnAuthToken("auth-token-text");
  }
  const std::string before = read_conf("Rovend-p");
  // Another user's key: nothing opens, nothing is rewritten.
  const auto key = data() / "Rovend" / "Rovend" / "user.key";
  std::filesystem::remove(key);
  ASSERT_TRUE(data_protect::Vault(key).seal("x"));
  Settings settings("p");
  const RegisteredHost host = settings.GetRegisteredHost(mac(3));
  EXPECT_TRUE(host.GetAPKey().startsWith("sealed:v1:"));
  EXPECT_EQ(host.GetRPKey(), QByteArray(16, '\0'));
  EXPECT_TRUE(settings.GetPsnAuthToken().startsWith("sealed:v1:"));
  settings.Sync();
  EXPECT_EQ(read_conf("Rovend-p"), before);
}

}  // namespace

namespace {

TEST_F(HostsTest, WithoutAUsableKeyFileSecretsAreKeptNotLost) {
  // The data folder can't be made: a plain file stands where it would go.
  std::ofstream(root() / "blocked") << "x";
  setenv("XDG_DATA_HOME", (root() / "blocked").c_str(), 1);
  {
    Settings settings("p");
    settings.AddRegisteredHost(RegisteredHost(registration(1000100, 3, "Den")));
    settings.SetPsnAuthToken("auth-token-text");
  }
  Settings settings("p");
  EXPECT_EQ(settings.GetRegisteredHost(mac(3)).GetAPKey(), "ap-secret");
  EXPECT_EQ(settings.GetRegisteredHost(mac(3)).GetRPRegistKey(), QByteArray("abcdefghijklmnop"));
  EXPECT_EQ(settings.GetPsnAuthToken(), "auth-token-text");
}

}  // namespace
