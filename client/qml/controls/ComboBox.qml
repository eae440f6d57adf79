import QtQuick
import QtQuick.Controls as QQC

// A combo box: Return opens the list and picks the highlighted entry; Up and Down move along the focus chain while
// the list is closed. The box is as wide as its widest entry.
QQC.ComboBox {
    id: control
    property bool firstInFocusChain: false
    property bool lastInFocusChain: false

    implicitContentWidthPolicy: QQC.ComboBox.WidestText

    Keys.onPressed: (event) => {
        switch (event.key) {
        case Qt.Key_Up:
            if (!popup.visible) {
                if (!firstInFocusChain) {
                    const item = nextItemInFocusChain(false);
                    if (item)
                        item.forceActiveFocus(Qt.BacktabFocusReason);
                }
                event.accepted = true;
            }
            break;
        case Qt.Key_Down:
            if (!popup.visible) {
                if (!lastInFocusChain) {
                    const item = nextItemInFocusChain(true);
                    if (item)
                        item.forceActiveFocus(Qt.TabFocusReason);
                }
                event.accepted = true;
            }
            break;
        case Qt.Key_Return:
            if (popup.visible) {
                activated(highlightedIndex);
                currentIndex = highlightedIndex;
                popup.close();
            } else {
                popup.open();
            }
            event.accepted = true;
            break;
        }
    }
    Keys.onReleased: (event) => {
        if (event.key === Qt.Key_Return)
            event.accepted = true;
    }
}
