/*
 * Drives the operations behind the console list against a Settings object: hiding and unhiding by
 * MAC text, adding manual entries by the index of a registered console, and deleting by row
 * number. Results are judged by the return value, by what the settings hold afterwards and, for
 * hiding, by how often HiddenHostsUpdated fired. Critical log lines are caught by a message
 * handler that the fixture installs before a test and takes out after it. Counter and caught lines
 * are cleared between steps, so an expected number covers the step just before it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "discovery/consoleops.h"
#include "settings/settings.h"
#include "support/config_folder_test.h"

namespace {

Q_LOGGING_CATEGORY(testGui, "rovend.gui")

std::vector<std::string> g_critical;
// Qt takes a plain function here, so the lines go to a global and not to the fixture. Messages of
// other levels are swallowed while the handler is installed.
void CatchCritical(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  if (type == QtCriticalMsg) g_critical.push_back(msg.toStdString());
}

// The first byte decides the order by MAC: Mac(0x10, 1) sorts before Mac(0x20, 2).
HostMAC Mac(uint8_t first, uint8_t last) {
  const uint8_t b[6] = {first, 0xd9, 0xd1, 0xaa, 0xbb, last};
  return HostMAC(b);
}

class ConsoleOpsTest : public client_test::ConfigFolderAppTest {
 protected:
  void SetUp() override {
    ConfigFolderAppTest::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so without this check the
    // settings would be opened on a half-prepared fixture.
    if (HasFatalFailure()) return;
    settings_ = std::make_unique<Settings>(QStringLiteral("p"));
    // The connection has no context object and lasts as long as the settings, which TearDown
    // destroys while this fixture still exists.
    QObject::connect(settings_.get(), &Settings::HiddenHostsUpdated, [this] { hidden_updates_++; });
    g_critical.clear();
    previous_ = qInstallMessageHandler(CatchCritical);
  }
  void TearDown() override {
    // Also runs when SetUp returned early; previous_ is then still null, which makes Qt go back to
    // its default handler.
    qInstallMessageHandler(previous_);
    settings_.reset();
    ConfigFolderAppTest::TearDown();
  }
  void Register(const HostMAC& mac, const char* nickname) {
    rovend_registered_host_t r{};
    r.target = ROVEND_TARGET_PS4_10;
    std::memcpy(r.server_mac, mac.GetMAC(), 6);
    std::strncpy(r.server_nickname, nickname, sizeof(r.server_nickname) - 1);
    settings_->AddRegisteredHost(RegisteredHost(r));
  }

  std::unique_ptr<Settings> settings_;
  int hidden_updates_ = 0;
  QtMessageHandler previous_ = nullptr;
};

TEST_F(ConsoleOpsTest, HideAndUnhideByMacText) {
  struct Case {
    const char* text;
    bool stored;
    const char* length_line;  // the last critical line when refused
  };
  // Two hex digits make a byte: ten digits are the 5 bytes named in the expected line, fourteen
  // are 7. Colons are accepted and do not show in the stored MAC.
  const Case cases[] = {
      {"aabbccddeeff", true, nullptr},
      {"aa:bb:cc:dd:ee:ff", true, nullptr},
      {"aabbccddee", false, "Received an array of unexpected size. Expected: 6 bytes, Received: 5 bytes"},
      {"aabbccddeeff00", false, "Received an array of unexpected size. Expected: 6 bytes, Received: 7 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The unhide of a stored case emits an update too, so both records start over for each text.
    g_critical.clear();
    hidden_updates_ = 0;
    EXPECT_EQ(HideHost(*settings_, QString::fromLatin1(c.text), QStringLiteral("Den"), testGui()), c.stored);
    EXPECT_EQ(hidden_updates_, c.stored ? 1 : 0);
    if (c.stored) {
      ASSERT_EQ(settings_->GetHiddenHosts().size(), 1);
      EXPECT_EQ(settings_->GetHiddenHosts()[0].GetMAC().ToString(), QStringLiteral("aabbccddeeff"));
      EXPECT_TRUE(UnhideHost(*settings_, QString::fromLatin1(c.text), testGui()));
    } else {
      // A refused hide writes three critical lines, the length being the last. The count is
      // asserted first so that index 2 exists.
      ASSERT_EQ(g_critical.size(), 3u);
      EXPECT_EQ(g_critical[2], c.length_line);
    }
    EXPECT_TRUE(settings_->GetHiddenHosts().isEmpty());
  }

  // A MAC with a zero byte; hiding it again replaces the nickname; rows in ascending MAC order.
  ASSERT_TRUE(HideHost(*settings_, QStringLiteral("00d9d1aabbcc"), QStringLiteral("Old"), testGui()));
  // Three hides leave two entries, because the second use of 00d9d1aabbcc only turns Old into New.
  ASSERT_TRUE(HideHost(*settings_, QStringLiteral("ffd9d1aabb01"), QStringLiteral("Zed"), testGui()));
  ASSERT_TRUE(HideHost(*settings_, QStringLiteral("00d9d1aabbcc"), QStringLiteral("New"), testGui()));
  const QVariantList rows = HiddenHostRows(*settings_);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toMap().value("mac").toString(), QStringLiteral("00d9d1aabbcc"));
  EXPECT_EQ(rows[0].toMap().value("name").toString(), QStringLiteral("New"));
  hidden_updates_ = 0;
  // The result tells that the text was a valid MAC, not that something was removed: the repeat
  // below returns true as well while the counter stays at 1.
  EXPECT_TRUE(UnhideHost(*settings_, QStringLiteral("00d9d1aabbcc"), testGui()));
  EXPECT_EQ(hidden_updates_, 1);
  // Not hidden: nothing changes and the settings stay quiet.
  EXPECT_TRUE(UnhideHost(*settings_, QStringLiteral("00d9d1aabbcc"), testGui()));
  EXPECT_EQ(hidden_updates_, 1);
  g_critical.clear();
  // One byte is too short for a MAC. A refused unhide leaves one critical line where a refused
  // hide leaves three, and ffd9d1aabb01 stays hidden.
  EXPECT_FALSE(UnhideHost(*settings_, QStringLiteral("00"), testGui()));
  ASSERT_EQ(g_critical.size(), 1u);
  EXPECT_EQ(g_critical[0], " Aborting hidden host creation because mac string couldn't be converted to a valid host mac!");
  EXPECT_EQ(HiddenHostRows(*settings_).size(), 1);
}

TEST_F(ConsoleOpsTest, ManualEntriesAddedAndDeletedByRow) {
  // High is registered first but has the higher MAC, so index 0 meaning Low shows that
  // AddManualHost counts by MAC and not by registration order.
  Register(Mac(0x20, 2), "High");
  Register(Mac(0x10, 1), "Low");
  // With two registered consoles, 0 and 1 name one of them, while -1 and 2 both leave the entry
  // unregistered.
  AddManualHost(*settings_, -1, QStringLiteral("10.0.0.1"));
  AddManualHost(*settings_, 2, QStringLiteral("10.0.0.2"));  // the count itself: "register on first connection"
  AddManualHost(*settings_, 0, QStringLiteral("10.0.0.3"));  // the lowest MAC
  AddManualHost(*settings_, 0, QStringLiteral("10.0.0.3"));
  const QList<ManualHost> manual = settings_->GetManualHosts();
  ASSERT_EQ(manual.size(), 4);
  EXPECT_FALSE(manual[0].GetRegistered());
  EXPECT_TRUE(manual[0].GetMAC().IsNull());
  EXPECT_FALSE(manual[1].GetRegistered());
  EXPECT_TRUE(manual[2].GetRegistered());
  EXPECT_EQ(manual[2].GetMAC(), Mac(0x10, 1));
  // The same address and console twice still give two entries with their own ids, which the
  // deletes below tell apart.
  EXPECT_NE(manual[2].GetID(), manual[3].GetID());

  ConsoleListSources sources;
  DiscoveryHost seen;
  seen.host_id = Mac(0x10, 1).ToString();
  seen.host_addr = QStringLiteral("10.0.0.3");
  seen.host_name = QStringLiteral("Low");
  sources.discovered.append(seen);
  // This copy was taken before any delete and is not refreshed, so the row numbers hold
  // throughout: after row 0 is deleted, row 1 is still manual[0].
  sources.manual = manual;
  sources.psn_hosts_by_duid.insert(QStringLiteral("d1"), PsnHost(QStringLiteral("d1"), QStringLiteral("Far"), true));
  // Rows: 0 discovered (merged with both 10.0.0.3 entries), 1..4 manual, 5 internet.
  EXPECT_FALSE(DeleteHost(*settings_, sources, 5));   // internet row
  EXPECT_FALSE(DeleteHost(*settings_, sources, 6));   // past the end
  EXPECT_FALSE(DeleteHost(*settings_, sources, -1));
  // The three refused deletes must leave the stored entries as they were.
  EXPECT_EQ(settings_->GetManualHosts().size(), 4);
  EXPECT_TRUE(DeleteHost(*settings_, sources, 0));    // the merged entry with the lower id
  EXPECT_FALSE(settings_->HasManualHost(manual[2].GetID()));
  EXPECT_TRUE(settings_->HasManualHost(manual[3].GetID()));
  EXPECT_TRUE(DeleteHost(*settings_, sources, 1));
  EXPECT_FALSE(settings_->HasManualHost(manual[0].GetID()));
}

}  // namespace
