// The keyboard map and the controller mappings of a profile.
#include <QKeySequence>

#include "settings_fixture.h"

namespace {

using KeymapTest = SettingsTest;

const QMap<int, Qt::Key> kDefaults = {
    {0x1, Qt::Key_Return},           {0x2, Qt::Key_Backspace},       {0x4, Qt::Key_Backslash},
    {0x8, Qt::Key_C},                {0x10, Qt::Key_Left},           {0x20, Qt::Key_Right},
    {0x40, Qt::Key_Up},              {0x80, Qt::Key_Down},           {0x100, Qt::Key_2},
    {0x200, Qt::Key_3},              {0x400, Qt::Key_5},             {0x800, Qt::Key_6},
    {0x1000, Qt::Key_O},             {0x2000, Qt::Key_F},            {0x4000, Qt::Key_T},
    {0x8000, Qt::Key_Escape},        {0x10000, Qt::Key_1},           {0x20000, Qt::Key_4},
    {0x40000, Qt::Key_BracketRight}, {0x80000, Qt::Key_BracketLeft}, {0x100000, Qt::Key_Insert},
    {0x200000, Qt::Key_Delete},      {0x400000, Qt::Key_Equal},      {0x800000, Qt::Key_Minus},
    {0x1000000, Qt::Key_PageUp},     {0x2000000, Qt::Key_PageDown},
};

TEST_F(KeymapTest, DefaultPairsAndTheirReverse) {
  Settings s("k");
  EXPECT_EQ(s.GetControllerMapping(), kDefaults);
  const QMap<Qt::Key, int> reverse = s.GetControllerMappingForDecoding();
  ASSERT_EQ(reverse.size(), 26);
  for (auto it = kDefaults.cbegin(); it != kDefaults.cend(); ++it) EXPECT_EQ(reverse.value(it.value()), it.key());
}

TEST_F(KeymapTest, PortableTextsOfTheDefaultsRoundTrip) {
  {
    Settings s("k");
    for (auto it = kDefaults.cbegin(); it != kDefaults.cend(); ++it) s.SetControllerButtonMapping(it.key(), it.value());
  }
  const std::string text = read_conf("Rovend-k");
  EXPECT_NE(text.find("cross=Return"), std::string::npos) << text;
  EXPECT_NE(text.find("d-pad_left=Left"), std::string::npos);
  EXPECT_NE(text.find("right_stick_down=PgDown"), std::string::npos);
  Settings s("k");
  EXPECT_EQ(s.GetControllerMapping(), kDefaults);
}

TEST_F(KeymapTest, EntriesOverrideAndTheHigherButtonWins) {
  Settings s("k");
  s.SetControllerButtonMapping(0x10, Qt::Key_A);
  EXPECT_EQ(store("Rovend-k")->value("keymap/d-pad_left").toString(), "A");
  EXPECT_EQ(s.GetControllerMapping().value(0x10), Qt::Key_A);
  EXPECT_FALSE(s.GetControllerMappingForDecoding().contains(Qt::Key_Left));

  s.SetControllerButtonMapping(0x1, Qt::Key_Z);
  s.SetControllerButtonMapping(0x8000, Qt::Key_Z);
  EXPECT_EQ(s.GetControllerMappingForDecoding().value(Qt::Key_Z), 0x8000);

  // MIC and codes outside the table are written but never read.
  s.SetControllerButtonMapping(0x40000000, Qt::Key_M);
  s.SetControllerButtonMapping(0x3, Qt::Key_U);
  auto raw = store("Rovend-k");
  EXPECT_EQ(raw->value("keymap/mic").toString(), "M");
  EXPECT_EQ(raw->value("keymap/unknown").toString(), "U");
  EXPECT_FALSE(s.GetControllerMappingForDecoding().contains(Qt::Key_M));

  s.ClearKeyMapping();
  EXPECT_FALSE(raw->contains("keymap/cross"));
  EXPECT_FALSE(raw->contains("keymap/d-pad_left"));
  EXPECT_TRUE(raw->contains("keymap/mic"));
  EXPECT_EQ(s.GetControllerMapping(), kDefaults);

  raw->setValue("keymap/box", "no such key at all");
  EXPECT_EQ(s.GetControllerMapping().value(0x4), Qt::Key(0));
  raw->setValue("keymap/box", "Ctrl+B");
  EXPECT_EQ(s.GetControllerMapping().value(0x4), Qt::Key_B);
}

TEST_F(KeymapTest, ButtonNames) {
  EXPECT_EQ(Settings::GetRovendControllerButtonName(0x10), "D-Pad Left");
  EXPECT_EQ(Settings::GetRovendControllerButtonName(0x40000000), "MIC");
  EXPECT_EQ(Settings::GetRovendControllerButtonName(0x3), "Unknown");
}

TEST_F(KeymapTest, ControllerMappingsSaveLoadAndDoubledIdentifiers) {
  {
    auto raw = store("Rovend-k");
    raw->beginWriteArray("controller_mappings");
    const char* ids[] = {"0x054c:0x0ce6", "0x054c:0x0ce6", "0x045e:0x02ea"};
    for (int i = 0; i < 3; ++i) {
      raw->setArrayIndex(i);
      raw->setValue("vidpid", ids[i]);
      raw->setValue("controller_mapping", QStringLiteral("mapping-%1").arg(i));
    }
    raw->endArray();
  }
  Settings s("k");
  const QMap<QString, QString> mappings = s.GetControllerMappings();
  ASSERT_EQ(mappings.size(), 2);
  EXPECT_EQ(mappings.value("0x054c:0x0ce6"), "mapping-1");

  SignalCount updated(&s, &Settings::ControllerMappingsUpdated);
  s.RemoveControllerMapping("0xdead:0xbeef");
  EXPECT_EQ(updated.count(), 1);
  EXPECT_EQ(store("Rovend-k")->value("controller_mappings/size").toInt(), 2);
  s.SetControllerMapping("0x0001:0x0002", "new");
  Settings reread("k");
  EXPECT_EQ(reread.GetControllerMappings().firstKey(), "0x0001:0x0002");
  EXPECT_EQ(reread.GetControllerMappings().size(), 3);
}

TEST_F(KeymapTest, StoredIdentifiersAreNormalisedOnOpening) {
  struct Case {
    QMap<QString, QString> element;
    QString vidpid;
  };
  const QString guid = "030000004c050000e60c000000016800";
  const std::vector<Case> cases = {
      {{{"guid", guid}, {"controller_mapping", "m"}}, guid},
      {{{"vidpid", "1356:3302"}, {"controller_mapping", "m"}}, "0x054c:0x0ce6"},
      {{{"vidpid", "0x054c:0x0ce6"}, {"controller_mapping", "m"}}, "0x054c:0x0ce6"},
      {{{"vidpid", "1:2:3"}, {"controller_mapping", "m"}}, "1:2:3"},
      {{{"vidpid", "abc:99999999999"}, {"controller_mapping", "m"}}, "0x0000:0x0000"},
      {{{"guid", "1356:3302"}, {"vidpid", ""}}, "0x054c:0x0ce6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vidpid.toStdString());
    std::filesystem::remove(conf("Rovend-k"));
    {
      auto raw = store("Rovend-k");
      raw->beginWriteArray("controller_mappings");
      raw->setArrayIndex(0);
      for (auto it = c.element.cbegin(); it != c.element.cend(); ++it) raw->setValue(it.key(), it.value());
      raw->endArray();
    }
    Settings s("k");
    EXPECT_EQ(s.GetControllerMappings().firstKey(), c.vidpid);
    auto raw = store("Rovend-k");
    EXPECT_FALSE(raw->contains("controller_mappings/1/guid"));
    EXPECT_EQ(raw->value("controller_mappings/1/vidpid").toString(), c.vidpid);
  }
}

}  // namespace
