// The render-parameter store, the pairs handed to the renderer and the renderer's snapshot.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "settings_fixture.h"

namespace {

using PlaceboTest = SettingsTest;

using Pairs = QList<std::pair<QString, QString>>;

// Turns the map into a list so that it can be compared with a literal one. QMap iterates in
// ascending key order, so the expected lists have to be written in that order too.
Pairs pairs(const QMap<QString, QString>& map) {
  Pairs out;
  for (auto it = map.cbegin(); it != map.cend(); ++it) out.append({it.key(), it.value()});
  return out;
}

// What a fresh render store hands to the renderer, sorted by key. It differs from the getter
// defaults: upscaler is seeded as ewa_lanczos, while the getter falls back to EwaLanczosSharp.
const Pairs kSeed = {
    {"color_map_preset", "high_quality"}, {"contrast_recovery", "0.3"},  {"deband", "yes"},
    {"deinterlace", "no"},                {"deinterlace_algo", "yadif"}, {"deinterlace_preset", "default"},
    {"deinterlace_skip_spatial", "no"},   {"peak_detect_preset", "high_quality"},
    {"peak_percentile", "99.995"},        {"upscaler", "ewa_lanczos"},
};

TEST_F(PlaceboTest, SeedReadBackThroughTheFile) {
  { Settings s(""); }
  // The object before this one seeded the store and is already gone, so these values are read from
  // what it left behind.
  Settings s("");
  EXPECT_EQ(pairs(s.GetPlaceboValues()), kSeed);
  EXPECT_EQ(pairs(s.GetRenderSnapshot()->placebo_values), kSeed);
  EXPECT_EQ(s.GetPlaceboUpscaler(), EwaLanczos);
  EXPECT_FLOAT_EQ(s.GetPlaceboToneMappingContrastRecovery(), 0.3f);
  EXPECT_FLOAT_EQ(s.GetPlaceboPeakDetectionPeakPercentile(), 99.995f);
  EXPECT_EQ(s.GetPlaceboPeakDetectionPreset(), PeakDetectionHighQuality);
  EXPECT_EQ(s.GetPlaceboColorMappingPreset(), ColorMappingHighQuality);
  // Absent keys read as their getter defaults, never from the seed.
  store("pl_render_params")->remove("placebo_settings/upscaler");
  // With the seeded key removed the answer changes from EwaLanczos to EwaLanczosSharp, which
  // proves that seed and default are separate. The options checked after it are not in the seed at
  // all.
  EXPECT_EQ(s.GetPlaceboUpscaler(), EwaLanczosSharp);
  EXPECT_TRUE(s.GetPlaceboSigmoidEnabled());
  EXPECT_EQ(s.GetPlaceboDownscaler(), Hermite);
  EXPECT_EQ(s.GetPlaceboToneMappingFunction(), Spline);
  EXPECT_EQ(s.GetPlaceboGamutMappingLut3dSizeH(), 256);
  EXPECT_FLOAT_EQ(s.GetPlaceboSigmoidCenter(), 0.75f);
  EXPECT_EQ(s.GetPlaceboPreset(), HighQuality);
  EXPECT_EQ(s.GetPlaceboFrameMixer(), FrameMixerNone);
}

// Options differ in how strictly their text is read, and each case fixes that for one key.
TEST_F(PlaceboTest, StoredTextsReadByForm) {
  struct Case {
    const char* line;
    std::function<int(Settings&)> get;
    int expected;
  };
  // The text Yes switches on deinterlace but not deband, which wants a small yes. Upscaler names
  // ignore case, while deband_preset and deinterlace_algo do not: BOB gives the fallback 2 and bob
  // gives 1. Decimals are multiplied by 100 to fit the int result, so 2.5 becomes 250, and a text
  // that is no number gives 0.
  const std::vector<Case> cases = {
      {"deband=Yes", [](Settings& s) { return int(s.GetPlaceboDebandEnabled()); }, 0},
      {"deinterlace=Yes", [](Settings& s) { return int(s.GetPlaceboDeinterlaceEnabled()); }, 1},
      {"deinterlace_skip_spatial=YES", [](Settings& s) { return int(s.GetPlaceboDeinterlaceSkipSpatial()); }, 1},
      {"upscaler=EWA_LANCZOS", [](Settings& s) { return int(s.GetPlaceboUpscaler()); }, 9},
      {"upscaler=fsr", [](Settings& s) { return int(s.GetPlaceboUpscaler()); }, 11},
      {"deband_threshold=abc", [](Settings& s) { return int(s.GetPlaceboDebandThreshold() * 100); }, 0},
      {"deband_threshold=2.5", [](Settings& s) { return int(s.GetPlaceboDebandThreshold() * 100); }, 250},
      {"deband_iterations=x", [](Settings& s) { return s.GetPlaceboDebandIterations(); }, 0},
      {"deband_preset=", [](Settings& s) { return int(s.GetPlaceboDebandPreset()); }, 0},
      {"deband_preset=Default", [](Settings& s) { return int(s.GetPlaceboDebandPreset()); }, 0},
      {"deband_preset=default", [](Settings& s) { return int(s.GetPlaceboDebandPreset()); }, 1},
      {"deinterlace_algo=BOB", [](Settings& s) { return int(s.GetPlaceboDeinterlaceAlgorithm()); }, 2},
      {"deinterlace_algo=bob", [](Settings& s) { return int(s.GetPlaceboDeinterlaceAlgorithm()); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The version entry keeps the group from being seeded, so the line under test is the one
    // option present.
    write_conf("pl_render_params", std::string("[placebo_settings]\nversion=0\n") + c.line + "\n");
    Settings s("");
    EXPECT_EQ(c.get(s), c.expected);
  }
}

// Reading is stricter here than the migration of the legacy key, which also trims. The quotes keep
// the space in front of cubic when the file is parsed, and that space makes the name unknown.
TEST_F(PlaceboTest, FrameMixerIsLowerCasedButNotTrimmed) {
  struct Case {
    const char* text;
    PlaceboFrameMixer expected;
  };
  for (const Case& c : std::vector<Case>{{"Cubic", FrameMixerCubic}, {"\" cubic\"", FrameMixerNone}, {"linear", FrameMixerLinear}}) {
    SCOPED_TRACE(c.text);
    write_conf("Rovend-k", std::string("[settings]\nplacebo_frame_mixer=") + c.text + "\n");
    Settings s("k");
    EXPECT_EQ(s.GetPlaceboFrameMixer(), c.expected);
    // The snapshot must agree with the getter, since the two hand the same setting to different
    // readers.
    EXPECT_EQ(s.GetRenderSnapshot()->frame_mixer, c.expected);
  }
}

// Checks the text each kind of setter leaves in the file, then what a new object makes of it.
TEST_F(PlaceboTest, SettersWriteTheStoredForms) {
  {
    Settings s("");
    // Each option has its own number of decimals: two for hue, three for temperature, one for
    // radius and contrast. Contrast therefore loses precision, 1.26 being stored and read back as
    // 1.3.
    s.SetPlaceboColorAdjustmentHue(-0.5f);
    s.SetPlaceboColorAdjustmentTemperature(0.0f);
    s.SetPlaceboDebandRadius(16.0f);
    s.SetPlaceboColorAdjustmentContrast(1.26f);
    s.SetPlaceboDebandEnabled(false);
    s.SetPlaceboGamutMappingLut3dSizeI(64);
    // 14 has no name in the table, so an empty text is stored, which reads back as the default
    // upscaler.
    s.SetPlaceboUpscaler(static_cast<PlaceboUpscaler>(14));
    s.SetPlaceboDeinterlacePreset(static_cast<PlaceboDeinterlacePreset>(1));
    s.SetPlaceboDebandPreset(DebandDefault);
    // Stored first so that choosing custom next has a key to remove.
    s.SetPlaceboSigmoidPreset(SigmoidDefault);
    s.SetPlaceboSigmoidPreset(SigmoidCustom);
    s.SetPlaceboToneMappingFunction(St2094_40);
  }
  const std::string text = read_conf("pl_render_params");
  // Entries ending in a line break demand an empty value; the others are matched from the start of
  // the line.
  for (const char* line : {"hue=-0.50", "temperature=0.000", "deband_radius=16.0", "contrast=1.3", "deband=no",
                           "lut3d_size_I=64", "upscaler=\n", "deinterlace_preset=\n", "deband_preset=default",
                           "tone_mapping=st2094-40"})
    EXPECT_NE(text.find(std::string("\n") + line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("sigmoid_preset"), std::string::npos);  // custom is never stored
  Settings s("");
  EXPECT_EQ(s.GetPlaceboUpscaler(), EwaLanczosSharp);
  EXPECT_EQ(s.GetPlaceboDeinterlacePreset(), DeinterlaceDefault);
  // The enum getter turns the empty text into its default, while this accessor returns the text
  // itself.
  EXPECT_EQ(s.GetPlaceboDeinterlacePresetValue(), "");
  EXPECT_FLOAT_EQ(s.GetPlaceboColorAdjustmentHue(), -0.5f);
  EXPECT_FLOAT_EQ(s.GetPlaceboColorAdjustmentContrast(), 1.3f);
  // Here the key was written by an earlier object, and custom removes it from the store just the
  // same. Its absence is what reads as custom.
  s.SetPlaceboDebandPreset(DebandCustom);
  EXPECT_FALSE(store("pl_render_params")->contains("placebo_settings/deband_preset"));
  EXPECT_EQ(s.GetPlaceboDebandPreset(), DebandCustom);
}

// The map is a plain copy of the group, with neither a check of the names nor defaults filled in.
TEST_F(PlaceboTest, PairsHandOverEveryStoredKeyInOrder) {
  write_conf("pl_render_params",
             "[placebo_settings]\nversion=0\ndeband=yes\ndeband_grain=4.0\ndeband_iterations=2\n"
             "deband_preset=default\ndeband_radius=16.0\ndeband_threshold=3.0\nno_such_option=1\n"
             "plane_upscaler=fsr\nVersion=1\n");
  Settings s("");
  // The entry version is left out, but Version is kept, so the comparison is case-sensitive; its
  // capital letter also sorts it first. An unknown name such as no_such_option is passed on too.
  const Pairs expected = {
      {"Version", "1"},          {"deband", "yes"},           {"deband_grain", "4.0"},   {"deband_iterations", "2"},
      {"deband_preset", "default"}, {"deband_radius", "16.0"}, {"deband_threshold", "3.0"},
      {"no_such_option", "1"},   {"plane_upscaler", "fsr"},
  };
  EXPECT_EQ(pairs(s.GetPlaceboValues()), expected);
  EXPECT_EQ(pairs(s.GetRenderSnapshot()->placebo_values), expected);
  // Not seeded again: the group has its "version".
  EXPECT_FALSE(store("pl_render_params")->contains("placebo_settings/upscaler"));
}

// The cell is how changes reach the renderer: setters publish a new snapshot into it, and readers
// keep the one they took.
TEST_F(PlaceboTest, SnapshotFollowsTheSettersAndLoading) {
  Settings s("k");
  auto cell = std::make_shared<RenderSnapshotCell>();
  const auto before = s.GetRenderSnapshot();
  // Connecting the cell publishes the current values straight away, so it is filled before any
  // setter runs.
  s.SetRenderSnapshotCell(cell);
  EXPECT_EQ(cell->Get()->placebo_values, before->placebo_values);

  // These setters write to different stores, the shared one for this option and the profile's own
  // for the mixer, yet all of them must show up in the same snapshot.
  s.SetPlaceboDebandThreshold(5.0f);
  s.SetPlaceboPreset(Custom);
  s.SetPlaceboFrameMixer(FrameMixerHermite);
  s.SetPlaceboUpscaler(Fsr);
  s.SetDisplayTargetPeak(1000);
  s.SetDisplayTargetTrc(4);
  s.SetDisplayTargetPrim(5);
  s.SetDisplayTargetContrast(-1);
  s.SetVSyncEnabled(true);
  s.SetVulkanDeferredSwap(true);
  const auto now = cell->Get();
  // Render options travel as text in their stored form, hence 5.0 with one decimal.
  EXPECT_EQ(now->placebo_values.value("deband_threshold"), "5.0");
  EXPECT_EQ(now->preset, Custom);
  EXPECT_EQ(now->frame_mixer, FrameMixerHermite);
  EXPECT_EQ(now->upscaler, Fsr);
  EXPECT_EQ(now->display_target_peak, 1000);
  EXPECT_EQ(now->display_target_trc, 4);
  EXPECT_EQ(now->display_target_prim, 5);
  EXPECT_EQ(now->display_target_contrast, -1);
  EXPECT_TRUE(now->vsync);
  EXPECT_TRUE(now->vulkan_deferred_swap);
  EXPECT_FALSE(before->vsync);  // a snapshot taken earlier does not change

  // A profile switch: the new object publishes what it loaded into the renderer's cell.
  s.Sync();
  Settings other("other");
  // The cell now belongs to both objects, and the last to publish decides what it holds. The
  // display and preset values come from the new profile's defaults.
  other.SetRenderSnapshotCell(cell);
  EXPECT_FALSE(cell->Get()->vsync);
  EXPECT_EQ(cell->Get()->preset, HighQuality);
  EXPECT_EQ(cell->Get()->placebo_values.value("deband_threshold"), "5.0");  // shared by all profiles
}

// The rule each render control's row follows on the pages (its `show`, and whether it sits in the colour-mapping
// dialog) is the one the renderer's shown values follow: read from the two page files, every row of a render option.
TEST(PlaceboRows, TheShownValuesFollowThePagesRowRules) {
  // Built from the same macro lists that define the options, so an option added to a list is known
  // here without another edit.
  std::map<std::string, std::string> key_of;  // QML name to option name
// Turns the unquoted QML name into a string and ignores whatever arguments follow the key.
#define ROW_KEY(Name, qml, key, ...) key_of[#qml] = key;
// Choices carry the enum and table before the key, so they need a macro with a different order of
// arguments.
#define ROW_CHOICE_KEY(Name, qml, Enum, table, key, fallback, form) key_of[#qml] = key;
  ROVEND_PLACEBO_SWITCHES(ROW_KEY)
  ROVEND_PLACEBO_DECIMALS(ROW_KEY)
  ROVEND_PLACEBO_INTEGERS(ROW_KEY)
  ROVEND_PLACEBO_CHOICES(ROW_CHOICE_KEY)
#undef ROW_CHOICE_KEY
#undef ROW_KEY
  key_of["placeboDeinterlacePreset"] = "deinterlace_preset";
  // This one and the preset above are entered by hand beside the lists.
  key_of["placeboDeinterlaceAlgorithm"] = "deinterlace_algo";

  // Captures the setting and its show rule. The fields must appear in exactly this order and
  // spacing; a row written differently is not matched and then shows up as a wrong count at the
  // end.
  const std::regex row(R"re(\{"label": "[^"]*", "kind": "[^"]*", "setting": "([^"]*)", "dflt": "[^"]*", "show": "([^"]*)")re");
  std::set<std::string> seen;
  // The flag says whether the file is the colour-mapping dialog, and each row found in it must
  // carry the same flag in its rule.
  for (const auto& [file, dialog] : {std::pair{"PlaceboSettingsDialog.qml", false}, {"PlaceboColorMappingDialog.qml", true}}) {
    std::ifstream in(std::filesystem::path(QV_TEST_DATA_DIR) / ".." / "qml" / file);
    ASSERT_TRUE(in) << file;
    // Must stay a named variable, because the regex iterators refer into it for the whole loop.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it) {
      const std::string setting = (*it)[1], show = (*it)[2];
      if (setting.empty()) continue;  // a button
      // Stops before the lookup below, where operator[] would quietly add an empty name for an
      // unknown setting.
      ASSERT_TRUE(key_of.count(setting)) << setting;
      const std::string& key = key_of[setting];
      const Settings::PlaceboRowRule rule = Settings::PlaceboOptionRule(key);
      EXPECT_EQ(std::string(rule.show), show) << key;
      EXPECT_EQ(rule.mapping_dialog, dialog) << key;
      seen.insert(key);
    }
  }
  // Counts distinct options, so a repeated row adds nothing. A new render option needs a row on a
  // page and this number raised by one.
  EXPECT_EQ(seen.size(), 65u) << "every render option has its row";
}

// Which controls are on screen, with the values stored: switches, presets and mapping functions.
TEST_F(PlaceboTest, ControlsOnScreenFollowSwitchesPresetsAndFunctions) {
  // An empty folder is seeded, so deband is on without a preset and its threshold is on screen.
  // Peak detection and colour mapping have a preset, which hides their detailed controls.
  Settings s("");
  // Joins the answers into one text, a plus for shown and a minus for hidden, so that a failure
  // displays the whole group. It refers to the object and so reflects the setters called up to
  // then.
  const auto shown = [&](std::initializer_list<const char*> keys) {
    std::string out;
    for (const char* key : keys) out += std::string(key) + (s.PlaceboOptionShown(key) ? "+ " : "- ");
    return out;
  };
  // A fresh folder: deband on without a preset; the seeded peak detection and colour mapping presets.
  EXPECT_EQ(shown({"upscaler", "deband_threshold", "peak_detect_preset", "peak_smoothing_period", "tone_mapping"}),
            "upscaler+ deband_threshold+ peak_detect_preset+ peak_smoothing_period- tone_mapping- ");
  // Choosing a preset hides the values it governs, and custom brings them back. The knee offset
  // stays hidden even so, because the tone-mapping function is still the default Spline.
  s.SetPlaceboDebandPreset(DebandDefault);
  s.SetPlaceboPeakDetectionPreset(PeakDetectionCustom);
  s.SetPlaceboColorMappingPreset(ColorMappingCustom);
  EXPECT_EQ(shown({"deband_preset", "deband_threshold", "peak_smoothing_period", "tone_mapping", "knee_offset"}),
            "deband_preset+ deband_threshold- peak_smoothing_period+ tone_mapping+ knee_offset- ");
  // The switch hides the preset as well, not just the values below it.
  s.SetPlaceboDebandEnabled(false);
  // The function chosen decides which of its parameters appear: Bt2390 brings up knee_offset but
  // not linear_knee, and the soft clip below brings up softclip_knee but not perceptual_deadzone.
  s.SetPlaceboToneMappingFunction(Bt2390);
  s.SetPlaceboGamutMappingFunction(GamutSoftClip);
  EXPECT_EQ(shown({"deband_preset", "knee_offset", "linear_knee", "softclip_knee", "perceptual_deadzone"}),
            "deband_preset- knee_offset+ linear_knee- softclip_knee+ perceptual_deadzone- ");
  // The switch outranks everything under it: knee_offset disappears although Bt2390 is still
  // selected and the preset is still custom.
  s.SetPlaceboColorMappingEnabled(false);
  EXPECT_EQ(shown({"color_map_preset", "knee_offset", "tone_lut_size"}), "color_map_preset- knee_offset- tone_lut_size- ");
}

}  // namespace
