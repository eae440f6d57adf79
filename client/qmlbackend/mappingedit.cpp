/*
 * Holds a controller mapping as an editable table and turns it back into text. Two indexes must
 * agree: `current` lists the inputs of each SDL element, and `physical` names the element an input
 * belongs to. Read fills both from the pairs, Assign moves an input and updates both, and Rows and
 * StoredText read `current` alone.
 */
#include "qmlbackend/mappingedit.h"

#include <QVariantMap>

#include <array>

#include "settings/settings.h"

namespace {

struct MappingButton {
  int value;
  const char* element;
};

// The order here is the order of the rows in the editor, and the value is what Rows hands out and
// Assign takes back.
constexpr std::array<MappingButton, 23> kMappingButtons = {{
    {0x1, "a"},
    {0x2, "b"},
    {0x4, "x"},
    {0x8, "y"},
    {0x10, "dpleft"},
    {0x20, "dpright"},
    {0x40, "dpup"},
    {0x80, "dpdown"},
    {0x100, "leftshoulder"},
    {0x200, "rightshoulder"},
    {0x400, "leftstick"},
    {0x800, "rightstick"},
    {0x1000, "start"},
    {0x2000, "back"},
    {0x4000, "touchpad"},
    {0x8000, "guide"},
    {0x10000, "lefttrigger"},
    {0x20000, "righttrigger"},
    {0x4000000, "leftx"},
    {0x8000000, "lefty"},
    {0x10000000, "rightx"},
    {0x20000000, "righty"},
    {0x40000000, "misc1"},
}};

// Fields that are not inputs of a button: read and written back, never offered for assignment.
bool IsInfoElement(const QString& element) {
  return element == QLatin1String("crc") || element == QLatin1String("platform") ||
         element == QLatin1String("type") || element == QLatin1String("hint") ||
         element.startsWith(QLatin1String("sdk"));
}

}  // namespace

QString MappingElementForButton(int value) {
  for (const MappingButton& b : kMappingButtons)
    if (b.value == value) return QString::fromLatin1(b.element);
  return {};
}

void ControllerMappingTable::Read(const QStringList& pair_fields) {
  for (const QString& field : pair_fields) {
    // "a:b0" puts "b0" under "a", and a further "a:b5" makes the list b0, b5. The empty field
    // after a closing comma has no second part and is skipped.
    QStringList parts = field.split(QLatin1Char(':'));
    if (parts.size() < 2) continue;
    const QString element = parts.takeFirst();
    QStringList& inputs = current[element];
    inputs += parts;
    // Staying out of `physical` means that Assign never finds such a field as an input's old
    // owner.
    if (IsInfoElement(element)) continue;
    for (const QString& input : inputs) physical.insert(input, element);
  }
}

QVariantList ControllerMappingTable::Rows() const {
  QVariantList rows;
  rows.reserve(static_cast<int>(kMappingButtons.size()));
  for (const MappingButton& b : kMappingButtons) {
    QVariantMap row;
    row.insert(QStringLiteral("buttonName"), Settings::GetRovendControllerButtonName(b.value));
    row.insert(QStringLiteral("buttonValue"), b.value);
    row.insert(QStringLiteral("physicalButton"), current.value(QString::fromLatin1(b.element)));
    rows.append(row);
  }
  return rows;
}

// Moves `input` to the element of `value` and returns whether anything changed. With a = b0 and b
// = b1, assigning b1 to slot 0 of a removes b, displaces b0 and leaves a = b1.
bool ControllerMappingTable::Assign(int value, const QString& input, int index) {
  const QString element = MappingElementForButton(value);
  // A value outside the table has no element to take the input: nothing changes.
  if (element.isEmpty()) return false;
  // Empty both for an input never seen and for one displaced earlier; neither has an old element
  // to leave.
  const QString old_element = physical.value(input);
  if (old_element == element) return false;
  if (!old_element.isEmpty()) {
    auto it = current.find(old_element);
    if (it != current.end()) {
      if (it->size() <= 1)
        current.erase(it);
      else
        it->removeOne(input);
    }
  }
  QStringList list = current.value(element);
  // Only a slot that exists displaces its input; a negative slot appends like any slot past the end.
  if (index >= 0 && index < list.size()) {
    // The displaced input stays known but belongs to no element, so it can be assigned again
    // later.
    physical.insert(list.at(index), QString());
    list.removeAt(index);
  }
  // With b0, b5 in the list, slot 0 gives new, b5 and slot 1 gives b0, new.
  if (index == 0)
    list.prepend(input);
  else
    list.append(input);
  current.insert(element, list);
  physical.insert(input, element);
  return true;
}

// Gives "Pad,a:b0,b:b1", with an element's second input as a pair of its own. The GUID is left
// out, so callers add it before the text goes to SDL.
QString ControllerMappingTable::StoredText(const QString& name) const {
  QString text = name;
  for (auto it = current.constBegin(); it != current.constEnd(); ++it)
    for (const QString& input : it.value()) text += QLatin1Char(',') + it.key() + QLatin1Char(':') + input;
  return text;
}

void ControllerMappingTable::Clear() {
  current.clear();
  original.clear();
  physical.clear();
}
