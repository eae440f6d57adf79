import QtQuick
import QtQuick.Controls as QQC

// A slider: Up and Down leave it along the focus chain, Left and Right move it by one step.
QQC.Slider {
    id: control
    property bool firstInFocusChain: false
    property bool lastInFocusChain: false
    property bool sendOutput: false

    Keys.onPressed: (event) => {
        switch (event.key) {
        case Qt.Key_Up:
            if (!firstInFocusChain) {
                const item = nextItemInFocusChain(false);
                if (item)
                    item.forceActiveFocus(Qt.BacktabFocusReason);
                if (!sendOutput)
                    event.accepted = true;
            }
            break;
        case Qt.Key_Down:
            if (!lastInFocusChain) {
                const item = nextItemInFocusChain(true);
                if (item)
                    item.forceActiveFocus(Qt.TabFocusReason);
                if (!sendOutput)
                    event.accepted = true;
            }
            break;
        }
    }
}
