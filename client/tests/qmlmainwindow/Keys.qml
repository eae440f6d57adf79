import QtQuick
import QtQuick.Controls as QQC

// A page in a stack view that takes the keys itself, as the client's pages do: focused when the stack shows it, never
// clicked. The keys it saw, and whether it has the keyboard focus.
Item {
    id: root
    anchors.fill: parent
    property var keys: []
    readonly property bool pageFocused: stack.currentItem !== null && stack.currentItem.activeFocus
    QQC.StackView {
        id: stack
        anchors.fill: parent
        initialItem: Item {
            focus: true
            QQC.StackView.onActivated: forceActiveFocus()
            Keys.onPressed: (event) => {
                root.keys = root.keys.concat([event.key]);
                event.accepted = true;
            }
        }
    }
}
