import QtQuick
import QtQuick.Controls as QQC
import QtQuick.Controls.Material

// A push button driven by arrow keys and Return as well as by the mouse.
QQC.Button {
    id: control
    property bool firstInFocusChain: false
    property bool lastInFocusChain: false
    property bool sendOutput: false

    Material.background: visualFocus ? Material.accent : undefined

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
        case Qt.Key_Return:
            if (visualFocus)
                clicked();
            event.accepted = true;
            break;
        }
    }

    Component.onDestruction: {
        if (activeFocus) {
            const item = nextItemInFocusChain(true);
            if (item)
                item.forceActiveFocus(Qt.TabFocusReason);
        }
    }
}
