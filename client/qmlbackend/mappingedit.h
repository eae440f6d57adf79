// The controller mapping being edited: an SDL game-controller mapping read into element -> inputs lists with the
// reverse view input -> element, the 23 console buttons as the interface's rows, the assignment of an input to one of a
// button's two slots, and the text stored in the settings (the name and the pairs by element, without the GUID).
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The SDL element a console button value edits; empty for a value outside the 23 buttons.
QString MappingElementForButton(int value);

struct ControllerMappingTable {
  QMap<QString, QStringList> current;   // element -> inputs, as edited (ordered by element name)
  QMap<QString, QStringList> original;  // `current` when the edit began
  QMap<QString, QString> physical;      // input -> element; an empty element: the input is assigned to nothing

  // Reads the pair fields of a mapping text (every field after the GUID and the name). A field without a colon is
  // skipped; a repeated element gets the further inputs appended.
  void Read(const QStringList& pair_fields);
  // The 23 rows of the interface, in button value order.
  QVariantList Rows() const;
  // Puts `input` into slot `index` of the button `value`; false when nothing changed.
  bool Assign(int value, const QString& input, int index);
  bool Altered() const { return current != original; }
  // The name, then "," element ":" input for every element in name order and every input in list order.
  QString StoredText(const QString& name) const;
  void Clear();
};
