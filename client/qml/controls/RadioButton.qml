import QtQuick
import QtQuick.Controls as QQC

// A radio button driven by arrow keys and Return as well as by the mouse.
QQC.RadioButton {
    id: control
    property bool firstInFocusChain: false
    property bool lastInFocusChain: false

    Keys.onPressed: (event) => {
        switch (event.key) {
        case Qt.Key_Up:
            if (!firstInFocusChain) {
                const item = nextItemInFocusChain(false);
                if (item)
                    item.forceActiveFocus(Qt.BacktabFocusReason);
                event.accepted = true;
            }
            break;
        case Qt.Key_Down:
            if (!lastInFocusChain) {
                const item = nextItemInFocusChain(true);
                if (item)
                    item.forceActiveFocus(Qt.TabFocusReason);
                event.accepted = true;
            }
            break;
        case Qt.Key_Return:
            if (visualFocus) {
                toggle();
                toggled();
            }
            event.accepted = true;
            break;
        }
    }
}
