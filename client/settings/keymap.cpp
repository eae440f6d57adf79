// The keyboard map (group "keymap/") and the controller mappings (array "controller_mappings") of a profile.
#include <QKeySequence>

#include "settings/settings.h"

namespace {

struct Button {
  int code;
  const char* name;
};

constexpr Button kButtons[] = {
    {0x1, QT_TRANSLATE_NOOP("Settings", "Cross")},
    {0x2, QT_TRANSLATE_NOOP("Settings", "Moon")},
    {0x4, QT_TRANSLATE_NOOP("Settings", "Box")},
    {0x8, QT_TRANSLATE_NOOP("Settings", "Pyramid")},
    {0x10, QT_TRANSLATE_NOOP("Settings", "D-Pad Left")},
    {0x20, QT_TRANSLATE_NOOP("Settings", "D-Pad Right")},
    {0x40, QT_TRANSLATE_NOOP("Settings", "D-Pad Up")},
    {0x80, QT_TRANSLATE_NOOP("Settings", "D-Pad Down")},
    {0x100, QT_TRANSLATE_NOOP("Settings", "L1")},
    {0x200, QT_TRANSLATE_NOOP("Settings", "R1")},
    {0x400, QT_TRANSLATE_NOOP("Settings", "L3")},
    {0x800, QT_TRANSLATE_NOOP("Settings", "R3")},
    {0x1000, QT_TRANSLATE_NOOP("Settings", "Options")},
    {0x2000, QT_TRANSLATE_NOOP("Settings", "Share")},
    {0x4000, QT_TRANSLATE_NOOP("Settings", "Touchpad")},
    {0x8000, QT_TRANSLATE_NOOP("Settings", "PS")},
    {0x10000, QT_TRANSLATE_NOOP("Settings", "L2")},
    {0x20000, QT_TRANSLATE_NOOP("Settings", "R2")},
    {0x40000, QT_TRANSLATE_NOOP("Settings", "Left Stick Right")},
    {0x80000, QT_TRANSLATE_NOOP("Settings", "Left Stick Left")},
    {0x100000, QT_TRANSLATE_NOOP("Settings", "Left Stick Up")},
    {0x200000, QT_TRANSLATE_NOOP("Settings", "Left Stick Down")},
    {0x400000, QT_TRANSLATE_NOOP("Settings", "Right Stick Right")},
    {0x800000, QT_TRANSLATE_NOOP("Settings", "Right Stick Left")},
    {0x1000000, QT_TRANSLATE_NOOP("Settings", "Right Stick Up")},
    {0x2000000, QT_TRANSLATE_NOOP("Settings", "Right Stick Down")},
    {0x4000000, QT_TRANSLATE_NOOP("Settings", "Left Stick X")},
    {0x8000000, QT_TRANSLATE_NOOP("Settings", "Left Stick Y")},
    {0x10000000, QT_TRANSLATE_NOOP("Settings", "Right Stick X")},
    {0x20000000, QT_TRANSLATE_NOOP("Settings", "Right Stick Y")},
    {0x40000000, QT_TRANSLATE_NOOP("Settings", "MIC")},
};

// The built-in keyboard map: the 26 buttons that have a default key.
QMap<int, Qt::Key> default_mapping() {
  return {
      {0x1, Qt::Key_Return},         {0x2, Qt::Key_Backspace},     {0x4, Qt::Key_Backslash},
      {0x8, Qt::Key_C},              {0x10, Qt::Key_Left},         {0x20, Qt::Key_Right},
      {0x40, Qt::Key_Up},            {0x80, Qt::Key_Down},         {0x100, Qt::Key_2},
      {0x200, Qt::Key_3},            {0x400, Qt::Key_5},           {0x800, Qt::Key_6},
      {0x1000, Qt::Key_O},           {0x2000, Qt::Key_F},          {0x4000, Qt::Key_T},
      {0x8000, Qt::Key_Escape},      {0x10000, Qt::Key_1},         {0x20000, Qt::Key_4},
      {0x40000, Qt::Key_BracketRight}, {0x80000, Qt::Key_BracketLeft}, {0x100000, Qt::Key_Insert},
      {0x200000, Qt::Key_Delete},    {0x400000, Qt::Key_Equal},    {0x800000, Qt::Key_Minus},
      {0x1000000, Qt::Key_PageUp},   {0x2000000, Qt::Key_PageDown},
  };
}

QString keymap_entry(int button) {
  return QStringLiteral("keymap/") +
         Settings::GetRovendControllerButtonName(button).replace(u' ', u'_').toLower();
}

}  // namespace

QString Settings::GetRovendControllerButtonName(int button) {
  for (const Button& b : kButtons)
    if (b.code == button) return tr(b.name);
  return QStringLiteral("Unknown");
}

void Settings::SetControllerButtonMapping(int rovend_button, Qt::Key key) {
  settings_.setValue(keymap_entry(rovend_button), QKeySequence(key).toString(QKeySequence::PortableText));
}

QMap<int, Qt::Key> Settings::GetControllerMapping() const {
  QMap<int, Qt::Key> mapping = default_mapping();
  for (auto it = mapping.begin(); it != mapping.end(); ++it) {
    const QString entry = keymap_entry(it.key());
    if (!settings_.contains(entry)) continue;
    const QKeySequence sequence(settings_.value(entry).toString(), QKeySequence::NativeText);
    // A text that names no key parses as Qt::Key_unknown; it maps the button to no key.
    const int key = sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown ? 0 : sequence[0].toCombined() & 0x01FFFFFF;
    it.value() = static_cast<Qt::Key>(key);
  }
  return mapping;
}

QMap<Qt::Key, int> Settings::GetControllerMappingForDecoding() const {
  QMap<Qt::Key, int> reverse;
  const QMap<int, Qt::Key> mapping = GetControllerMapping();
  for (auto it = mapping.cbegin(); it != mapping.cend(); ++it) reverse[it.value()] = it.key();
  return reverse;
}

void Settings::ClearKeyMapping() {
  const QMap<int, Qt::Key> mapping = default_mapping();
  for (auto it = mapping.cbegin(); it != mapping.cend(); ++it) {
    const QString entry = keymap_entry(it.key());
    if (settings_.contains(entry)) settings_.remove(entry);
  }
}

void Settings::SetControllerMapping(const QString& vidpid, const QString& mapping) {
  controller_mappings_.insert(vidpid, mapping);
  SaveControllerMappings(nullptr);
  emit ControllerMappingsUpdated();
}

void Settings::RemoveControllerMapping(const QString& vidpid) {
  controller_mappings_.remove(vidpid);
  SaveControllerMappings(nullptr);
  emit ControllerMappingsUpdated();
}

void Settings::LoadControllerMappings(QSettings* qsettings) {
  QSettings* store = qsettings ? qsettings : &settings_;
  controller_mappings_.clear();
  const int count = store->beginReadArray("controller_mappings");
  for (int i = 0; i < count; ++i) {
    store->setArrayIndex(i);
    controller_mappings_.insert(store->value("vidpid").toString(), store->value("controller_mapping").toString());
  }
  store->endArray();
  emit ControllerMappingsUpdated();
}

void Settings::SaveControllerMappings(QSettings* qsettings) {
  QSettings* store = qsettings ? qsettings : &settings_;
  store->beginWriteArray("controller_mappings");
  int i = 0;
  for (auto it = controller_mappings_.cbegin(); it != controller_mappings_.cend(); ++it) {
    store->setArrayIndex(i++);
    store->setValue("vidpid", it.key());
    store->setValue("controller_mapping", it.value());
  }
  store->endArray();
}
