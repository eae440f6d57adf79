// The render-parameter store: libplacebo render options in the group "placebo_settings/" of pl_render_params, each in
// the text form libplacebo's option parser reads, and the two profile-store keys that go with them (preset and frame
// mixer). Every setter rebuilds the render snapshot.
#include "settings/settings.h"

#include <charconv>
#include <string_view>

// Turns render options into typed values and back: text and numbers lie in `placebo_settings_`,
// and a small helper per kind of value parses or formats them. The getters and setters stamped out
// from the option list at the end go through these helpers, which reach the store by `PlaceboRead`
// and `PlaceboWrite`. A setter writes first and rebuilds second, so a rebuild that reads the store
// finds the new value. `GetPlaceboValues` collects what is stored, while `GetPlaceboDefaults`
// supplies fallback texts for absent options whose control the rule table puts on screen, so no
// option is in both maps.
const QSettings& Settings::PlaceboRead() const {
  // Volatile forces a real load of the counter even though the value is dropped. It neither locks
  // nor orders anything between threads.
  [[maybe_unused]] const unsigned uses = *static_cast<const volatile unsigned*>(&placebo_uses_);
  return placebo_settings_;
}

QSettings& Settings::PlaceboWrite() {
  // Goes up once per write access handed out, whether the caller then sets or removes a key; being
  // unsigned, it wraps to 0 without harm.
  auto* uses = static_cast<volatile unsigned*>(&placebo_uses_);
  *uses = *uses + 1;
  return placebo_settings_;
}

namespace {
QString placebo_key(const char* key) { return QStringLiteral("placebo_settings/") + QLatin1String(key); }
}  // namespace

// Only the exact text "yes" is on; "no", "true" or an empty text all read as off. With
// `lower_case` set, a stored "Yes" counts too. The fallback is text as well and passes through the
// same comparison.
bool Settings::PlaceboSwitch(const char* key, const char* fallback, bool lower_case) const {
  QString text = PlaceboRead().value(placebo_key(key), QString::fromLatin1(fallback)).toString();
  if (lower_case) text = text.toLower();
  return text == QLatin1String("yes");
}

void Settings::SetPlaceboSwitch(const char* key, bool enabled) {
  PlaceboWrite().setValue(placebo_key(key), enabled ? QStringLiteral("yes") : QStringLiteral("no"));
  RebuildRenderSnapshot();
}

// The fallback covers only a missing key: stored text that is no number makes `toFloat` return 0.
float Settings::PlaceboDecimal(const char* key, float fallback) const {
  return PlaceboRead().value(placebo_key(key), fallback).toFloat();
}

void Settings::SetPlaceboDecimal(const char* key, float value, int decimals) {
  // Fixed notation with a set number of decimals hides float noise: 0.1f widens to 0.10000000149,
  // and two decimals store "0.10". The getter therefore returns the rounded value, not always the
  // one passed in. `QString::number` writes a point whatever the locale.
  PlaceboWrite().setValue(placebo_key(key), QString::number(static_cast<double>(value), 'f', decimals));
  RebuildRenderSnapshot();
}

int Settings::PlaceboInt(const char* key, int fallback) const {
  return PlaceboRead().value(placebo_key(key), fallback).toInt();
}

void Settings::SetPlaceboInt(const char* key, int value) {
  PlaceboWrite().setValue(placebo_key(key), value);
  RebuildRenderSnapshot();
}

// A missing key is replaced by the fallback's own text, so it takes the same way through the
// lookup as a stored one.
template <typename E>
E Settings::PlaceboOption(const QMap<E, QString>& table, const char* key, E fallback) const {
  return LookupValue(table, PlaceboRead().value(placebo_key(key), table.value(fallback)).toString(), fallback);
}

template <typename E>
void Settings::SetPlaceboOption(const QMap<E, QString>& table, const char* key, E value) {
  // A value the table does not list yields a null string, and the key is then written with empty
  // text rather than removed.
  PlaceboWrite().setValue(placebo_key(key), table.value(value));
  RebuildRenderSnapshot();
}

// Counterpart of a setter that removes the key for Custom: a missing or empty text returns the
// fallback without a lookup. Custom thus reads back as Custom only if the option's fallback is
// Custom; with another fallback, that one comes back.
template <typename E>
E Settings::PlaceboPresetOption(const QMap<E, QString>& table, const char* key, E fallback) const {
  const QString text = PlaceboRead().value(placebo_key(key)).toString();
  if (text.isEmpty()) return fallback;
  return LookupValue(table, text, fallback);
}

template <typename E>
void Settings::SetPlaceboPresetOption(const QMap<E, QString>& table, const char* key, E value) {
  // `QMap::value` gives a null string for an enum value without an entry, and this is how Custom
  // is recognised below. Giving Custom a text in the table would make it be stored.
  const QString text = table.value(value);
  // Custom is never stored: the key is removed.
  if (text.isEmpty())
    PlaceboWrite().remove(placebo_key(key));
  else
    PlaceboWrite().setValue(placebo_key(key), text);
  RebuildRenderSnapshot();
}

PlaceboPreset Settings::GetPlaceboPreset() const {
  // Kept in `settings_`, outside the "placebo_settings/" group, so `GetPlaceboValues` does not
  // hand the preset on as a render option.
  const QString text = settings_.value("settings/placebo_preset", placebo_preset_values.value(HighQuality)).toString();
  return LookupValue(placebo_preset_values, text, HighQuality);
}

void Settings::SetPlaceboPreset(PlaceboPreset preset) {
  settings_.setValue("settings/placebo_preset", placebo_preset_values.value(preset));
  RebuildRenderSnapshot();
}

PlaceboFrameMixer Settings::GetPlaceboFrameMixer() const {
  const QString text = settings_.value(frame_mixer_key, placebo_frame_mixer_values.value(FrameMixerNone)).toString();
  // The text is lowered before the search, so the lookup's own keys have to be lower case to be
  // found. Unlisted text gives `FrameMixerNone`.
  return placebo_frame_mixer_lookup.value(text.toLower(), FrameMixerNone);
}

void Settings::SetPlaceboFrameMixer(PlaceboFrameMixer mixer) {
  settings_.setValue(frame_mixer_key, placebo_frame_mixer_values.value(mixer));
  RebuildRenderSnapshot();
}

// Searches with the text exactly as stored, case included; text the lookup does not know becomes
// `DeinterlaceDefault`.
PlaceboDeinterlacePreset Settings::GetPlaceboDeinterlacePreset() const {
  return placebo_deinterlace_preset_lookup.value(GetPlaceboDeinterlacePresetValue(), DeinterlaceDefault);
}

void Settings::SetPlaceboDeinterlacePreset(PlaceboDeinterlacePreset preset) {
  PlaceboWrite().setValue(placebo_key("deinterlace_preset"), placebo_deinterlace_preset_values.value(preset));
  RebuildRenderSnapshot();
}

// Returns the raw text unchecked, so for an unknown entry it differs from the enum getter: a
// stored "foo" is "foo" here and `DeinterlaceDefault` there.
QString Settings::GetPlaceboDeinterlacePresetValue() const {
  return PlaceboRead().value(placebo_key("deinterlace_preset"), QStringLiteral("default")).toString();
}

PlaceboDeinterlaceAlgorithm Settings::GetPlaceboDeinterlaceAlgorithm() const {
  // Unknown text falls back to `Yadif`, the same choice that a missing key leads to through the
  // "yadif" default text.
  return placebo_deinterlace_algo_lookup.value(GetPlaceboDeinterlaceAlgorithmValue(), Yadif);
}

void Settings::SetPlaceboDeinterlaceAlgorithm(PlaceboDeinterlaceAlgorithm algorithm) {
  PlaceboWrite().setValue(placebo_key("deinterlace_algo"), placebo_deinterlace_algo_values.value(algorithm));
  RebuildRenderSnapshot();
}

QString Settings::GetPlaceboDeinterlaceAlgorithmValue() const {
  return PlaceboRead().value(placebo_key("deinterlace_algo"), QStringLiteral("yadif")).toString();
}

QMap<QString, QString> Settings::GetPlaceboValues() const {
  // Read with full key names: no group is opened on the store, so no other write can land inside one.
  static const QString prefix = QStringLiteral("placebo_settings/");
  QMap<QString, QString> values;
  for (const QString& key : PlaceboRead().allKeys()) {
    if (!key.startsWith(prefix)) continue;
    // Cuts the 17 characters of the prefix: "placebo_settings/deband_grain" becomes
    // "deband_grain".
    const QString name = key.mid(prefix.size());
    // This entry of the group is not passed on as a render option.
    if (name == QLatin1String("version")) continue;
    values.insert(name, PlaceboRead().value(key).toString());
  }
  return values;
}

namespace {

// When a render control is on screen, as its row of the renderer page (PlaceboSettingsDialog.qml) or of the
// colour-mapping dialog (PlaceboColorMappingDialog.qml) says: "a" while the switch a is on, "a/b" while a is on and the
// preset b is Custom, "gamut:n,m" and "tone:n,m" while that mapping function is one of the listed. The colour-mapping
// dialog opens only while colour mapping is on and its preset is Custom. A key not listed is always on screen.
struct ShownRule {
  std::string_view key;
  // Names and numbers here are matched at run time, so the compiler catches no slip. An empty text
  // sets no condition of its own.
  std::string_view show;
  // Adds the dialog's condition to `show`; both must hold.
  bool mapping_dialog;
};

constexpr std::string_view kMappingDialog = "placeboColorMappingEnabled/placeboColorMappingPreset";
// The numbers after "gamut:" and "tone:" are the enum values of the two mapping functions, so
// renumbering either enum means changing these rows. Rows may stand in any order, but of two with
// the same key only the first counts.
constexpr ShownRule kShownRules[] = {
    {"deinterlace_preset", "placeboDeinterlaceEnabled", false},
    {"deinterlace_algo", "placeboDeinterlaceEnabled", false},
    {"deinterlace_skip_spatial", "placeboDeinterlaceEnabled", false},
    {"deband_preset", "placeboDebandEnabled", false},
    {"deband_iterations", "placeboDebandEnabled/placeboDebandPreset", false},
    {"deband_threshold", "placeboDebandEnabled/placeboDebandPreset", false},
    {"deband_radius", "placeboDebandEnabled/placeboDebandPreset", false},
    {"deband_grain", "placeboDebandEnabled/placeboDebandPreset", false},
    {"sigmoid_preset", "placeboSigmoidEnabled", false},
    {"sigmoid_center", "placeboSigmoidEnabled/placeboSigmoidPreset", false},
    {"sigmoid_slope", "placeboSigmoidEnabled/placeboSigmoidPreset", false},
    {"color_adjustment_preset", "placeboColorAdjustmentEnabled", false},
    {"brightness", "placeboColorAdjustmentEnabled/placeboColorAdjustmentPreset", false},
    {"contrast", "placeboColorAdjustmentEnabled/placeboColorAdjustmentPreset", false},
    {"saturation", "placeboColorAdjustmentEnabled/placeboColorAdjustmentPreset", false},
    {"hue", "placeboColorAdjustmentEnabled/placeboColorAdjustmentPreset", false},
    {"gamma", "placeboColorAdjustmentEnabled/placeboColorAdjustmentPreset", false},
    {"temperature", "placeboColorAdjustmentEnabled/placeboColorAdjustmentPreset", false},
    {"peak_detect_preset", "placeboPeakDetectionEnabled", false},
    {"peak_smoothing_period", "placeboPeakDetectionEnabled/placeboPeakDetectionPreset", false},
    {"scene_threshold_low", "placeboPeakDetectionEnabled/placeboPeakDetectionPreset", false},
    {"scene_threshold_high", "placeboPeakDetectionEnabled/placeboPeakDetectionPreset", false},
    {"peak_percentile", "placeboPeakDetectionEnabled/placeboPeakDetectionPreset", false},
    {"black_cutoff", "placeboPeakDetectionEnabled/placeboPeakDetectionPreset", false},
    {"allow_delayed_peak", "placeboPeakDetectionEnabled/placeboPeakDetectionPreset", false},
    {"color_map_preset", "placeboColorMappingEnabled", false},
    {"gamut_mapping", "", true},
    {"perceptual_deadzone", "gamut:1", true},
    {"perceptual_strength", "gamut:1", true},
    {"colorimetric_gamma", "gamut:3,5,7", true},
    {"softclip_knee", "gamut:1,2", true},
    {"softclip_desat", "gamut:2", true},
    {"lut3d_size_I", "", true},
    {"lut3d_size_C", "", true},
    {"lut3d_size_h", "", true},
    {"lut3d_tricubic", "", true},
    {"gamut_expansion", "", true},
    {"tone_mapping", "", true},
    {"knee_adaptation", "tone:1,2,3", true},
    {"knee_minimum", "tone:1,2,3", true},
    {"knee_maximum", "tone:1,2,3", true},
    {"knee_default", "", true},
    {"knee_offset", "tone:4", true},
    {"slope_tuning", "tone:1", true},
    {"slope_offset", "tone:1", true},
    {"spline_contrast", "tone:1", true},
    {"reinhard_contrast", "tone:6", true},
    {"linear_knee", "tone:7,9", true},
    {"exposure", "tone:10,11", true},
    {"inverse_tone_mapping", "", true},
    {"tone_map_metadata", "", true},
    {"tone_lut_size", "", true},
    {"contrast_recovery", "", true},
    {"contrast_smoothness", "", true},
};

}  // namespace

// Finds an option by its interface name. The macros expand the option list into a chain of
// comparisons, each calling the matching getter: a switch gives 1 or 0, a choice its enum number.
// Any other name, including that of a decimal or integer option, gives 0, which a rule reads as
// "off" before the slash and as "Custom" after it.
int Settings::PlaceboShownValue(std::string_view qml) const {
#define ROVEND_SHOWN_SWITCH(Name, q, key, fallback, lower_case) \
  if (qml == #q) return Get##Name() ? 1 : 0;
#define ROVEND_SHOWN_CHOICE(Name, q, Enum, table, key, fallback, form) \
  if (qml == #q) return static_cast<int>(Get##Name());
  ROVEND_PLACEBO_SWITCHES(ROVEND_SHOWN_SWITCH)
  ROVEND_PLACEBO_CHOICES(ROVEND_SHOWN_CHOICE)
#undef ROVEND_SHOWN_CHOICE
#undef ROVEND_SHOWN_SWITCH
  return 0;
}

// Evaluates one rule text against the current values. With gamut function 5, "gamut:3,5,7" fails
// on 3 and succeeds on 5; with function 2 it runs through the list and gives false.
bool Settings::PlaceboShown(std::string_view show) const {
  if (show.empty()) return true;
  if (const std::size_t colon = show.find(':'); colon != std::string_view::npos) {
    // Whatever stands before the colon other than "gamut" is taken as the tone mapping function.
    const int value = PlaceboShownValue(show.substr(0, colon) == "gamut" ? "placeboGamutMappingFunction"
                                                                         : "placeboToneMappingFunction");
    for (std::string_view rest = show.substr(colon + 1); !rest.empty();) {
      const std::size_t comma = rest.find(',');
      // On the last item `comma` is `npos`, and `substr` then takes all that is left.
      const std::string_view item = rest.substr(0, comma);
      int n = -1;
      // Works on the bounds of the view, which has no terminating null. It skips no leading
      // blanks: in "3, 5" the second item would fail to parse and leave `n` at -1, so lists are
      // written without spaces.
      std::from_chars(item.data(), item.data() + item.size(), n);
      if (n == value) return true;
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return false;
  }
  const std::size_t slash = show.find('/');
  // Without a slash `slash` is `npos`, so the whole text is the switch name.
  if (PlaceboShownValue(show.substr(0, slash)) == 0) return false;
  // Custom is recognised by the number 0, so the preset enums named after a slash must keep Custom
  // at 0.
  return slash == std::string_view::npos || PlaceboShownValue(show.substr(slash + 1)) == 0;
}

Settings::PlaceboRowRule Settings::PlaceboOptionRule(std::string_view key) {
  for (const ShownRule& rule : kShownRules)
    if (rule.key == key) return {rule.show, rule.mapping_dialog};
  return {};
}

// For "slope_tuning" colour mapping must be on, its preset Custom and the tone function 1.
// "lut3d_size_I" has an empty `show` and needs only the first two.
bool Settings::PlaceboOptionShown(std::string_view key) const {
  const PlaceboRowRule rule = PlaceboOptionRule(key);
  return (!rule.mapping_dialog || PlaceboShown(kMappingDialog)) && PlaceboShown(rule.show);
}

QMap<QString, QString> Settings::GetPlaceboDefaults() const {
  QMap<QString, QString> defaults;
  // The tests run from cheap to costly: the rule, which reads further options, is evaluated only
  // for a key with a fallback text that the store lacks.
  const auto add = [&](const char* key, const QString& text) {
    // Only a control on screen: a hidden one's value is its preset's (or its switch is off). (An own copy of the
    // text, as the snapshot's other texts.)
    if (!text.isEmpty() && !PlaceboRead().contains(placebo_key(key)) && PlaceboOptionShown(key))
      defaults.insert(QLatin1String(key), QString(text.constData(), text.size()));
  };
#define ROVEND_DEFAULT_SWITCH(Name, qml, key, fallback, lower_case) add(key, QLatin1String(fallback));
// Same format and decimals as `SetPlaceboDecimal`, so a default has the very text that storing it
// would produce.
#define ROVEND_DEFAULT_DECIMAL(Name, qml, key, fallback, decimals) \
  add(key, QString::number(static_cast<double>(fallback), 'f', decimals));
#define ROVEND_DEFAULT_INTEGER(Name, qml, key, fallback) add(key, QString::number(fallback));
// A fallback of Custom has no text in its table, and `add` drops the empty string.
#define ROVEND_DEFAULT_CHOICE(Name, qml, Enum, table, key, fallback, form) add(key, table.value(fallback));
  ROVEND_PLACEBO_SWITCHES(ROVEND_DEFAULT_SWITCH)
  ROVEND_PLACEBO_DECIMALS(ROVEND_DEFAULT_DECIMAL)
  ROVEND_PLACEBO_INTEGERS(ROVEND_DEFAULT_INTEGER)
  ROVEND_PLACEBO_CHOICES(ROVEND_DEFAULT_CHOICE)
#undef ROVEND_DEFAULT_CHOICE
#undef ROVEND_DEFAULT_INTEGER
#undef ROVEND_DEFAULT_DECIMAL
#undef ROVEND_DEFAULT_SWITCH
  return defaults;
}

// ---- the render parameters of the option list (options.h) ----

#define ROVEND_DEFINE_SWITCH(Name, qml, key, fallback, lower_case)                      \
  bool Settings::Get##Name() const { return PlaceboSwitch(key, fallback, lower_case); } \
  void Settings::Set##Name(bool value) { SetPlaceboSwitch(key, value); }
// `decimals` matters only for writing; the getter parses whatever precision is stored.
#define ROVEND_DEFINE_DECIMAL(Name, qml, key, fallback, decimals)             \
  float Settings::Get##Name() const { return PlaceboDecimal(key, fallback); } \
  void Settings::Set##Name(float value) { SetPlaceboDecimal(key, value, decimals); }
#define ROVEND_DEFINE_INTEGER(Name, qml, key, fallback)                 \
  int Settings::Get##Name() const { return PlaceboInt(key, fallback); } \
  void Settings::Set##Name(int value) { SetPlaceboInt(key, value); }
// `form` is pasted into the helper names: `Option` selects `PlaceboOption` and `SetPlaceboOption`,
// `PresetOption` the pair that removes the key for Custom. These expansions also instantiate the
// templates, whose bodies must therefore stay visible above.
#define ROVEND_DEFINE_CHOICE(Name, qml, Enum, table, key, fallback, form)          \
  Enum Settings::Get##Name() const { return Placebo##form(table, key, fallback); } \
  void Settings::Set##Name(Enum value) { SetPlacebo##form(table, key, value); }
// An entry added to one of these lists gets its getter, setter and default text from the
// expansions in this code. A condition for being on screen does not come with it and needs its own
// row in `kShownRules`.
ROVEND_PLACEBO_SWITCHES(ROVEND_DEFINE_SWITCH)
ROVEND_PLACEBO_DECIMALS(ROVEND_DEFINE_DECIMAL)
ROVEND_PLACEBO_INTEGERS(ROVEND_DEFINE_INTEGER)
ROVEND_PLACEBO_CHOICES(ROVEND_DEFINE_CHOICE)
#undef ROVEND_DEFINE_CHOICE
#undef ROVEND_DEFINE_INTEGER
#undef ROVEND_DEFINE_DECIMAL
#undef ROVEND_DEFINE_SWITCH
