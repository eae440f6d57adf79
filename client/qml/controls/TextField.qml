import QtQuick
import QtQuick.Controls as QQC

// A text field that starts read-only so arrow keys move between controls: Return (or a click) makes it editable,
// Return or Escape ends the editing, and it turns read-only again whenever it loses focus.
QQC.TextField {
    id: control
    property bool firstInFocusChain: false
    property bool lastInFocusChain: false
    property bool sendOutput: false

    readOnly: true

    function startEditing() {
        readOnly = false;
        Qt.inputMethod.show();
    }

    onActiveFocusChanged: {
        if (!activeFocus)
            readOnly = true;
    }

    TapHandler {
        onTapped: {
            control.forceActiveFocus(Qt.MouseFocusReason);
            control.startEditing();
        }
    }

    Keys.onPressed: (event) => {
        switch (event.key) {
        case Qt.Key_Up:
            if (readOnly && !firstInFocusChain) {
                const item = nextItemInFocusChain(false);
                if (item)
                    item.forceActiveFocus(Qt.BacktabFocusReason);
                if (!sendOutput)
                    event.accepted = true;
            }
            break;
        case Qt.Key_Down:
            if (readOnly && !lastInFocusChain) {
                const item = nextItemInFocusChain(true);
                if (item)
                    item.forceActiveFocus(Qt.TabFocusReason);
                if (!sendOutput)
                    event.accepted = true;
            }
            break;
        case Qt.Key_Return:
            if (readOnly) {
                startEditing();
                event.accepted = true;
            } else {
                readOnly = true;
            }
            break;
        case Qt.Key_Escape:
            if (!readOnly) {
                readOnly = true;
                editingFinished();
                event.accepted = true;
            }
            break;
        }
    }
}
