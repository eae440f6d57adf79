import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending
import "../controls" as C

// The settings' Keys tab: the keyboard keys of the console buttons, the keyboard as controller and the mouse
// touchpad.
TabArea {
    id: keysArea
    // The settings page it lies on (its choices, prompts and state).
    required property Item dialog

    objectName: "keysArea"
    contentHeight: keys.implicitHeight

    // The tab's first control, focused when the tab is chosen.
    function firstControl() {
        return resetKeysButton;
    }

    GridLayout {
        id: keys
        x: 20
        columns: 3
        rowSpacing: 10
        columnSpacing: 30
        // The cells in reading order: the first line's three controls, then one key button per entry.
        function cells() {
            const out = [resetKeysButton, keyboardCheck, mouseCheck];
            for (let i = 0; i < keyCells.count; ++i)
                out.push(keyCells.itemAt(i).button);
            return out;
        }
        function move(from, delta) {
            const list = cells();
            const at = list.indexOf(from);
            const to = at + delta;
            if (at < 0 || to < 0 || to >= list.length)
                return;
            if (Math.abs(delta) === 1 && Math.floor(to / 3) !== Math.floor(at / 3))
                return;
            list[to].forceActiveFocus(Qt.TabFocusReason);
        }

        C.Button {
            id: resetKeysButton
            objectName: "resetAllKeys"
            text: qsTr("Reset All Keys")
            onClicked: Rovend.settings.clearKeyMapping()
            Keys.onPressed: (event) => keys.keyCell(event, resetKeysButton)
        }
        C.CheckBox {
            id: keyboardCheck
            objectName: "keyboardEnabled"
            text: qsTr("Keyboard as controller")
            checked: Rovend.settings.keyboardEnabled
            onToggled: {
                Rovend.settings.keyboardEnabled = checked;
                checked = Qt.binding(() => Rovend.settings.keyboardEnabled);
            }
            Keys.onPressed: (event) => keys.keyCell(event, keyboardCheck)
        }
        C.CheckBox {
            id: mouseCheck
            objectName: "mouseTouchEnabled"
            text: qsTr("Enable Mouse Touchpad")
            checked: Rovend.settings.mouseTouchEnabled
            onToggled: {
                Rovend.settings.mouseTouchEnabled = checked;
                checked = Qt.binding(() => Rovend.settings.mouseTouchEnabled);
            }
            Keys.onPressed: (event) => keys.keyCell(event, mouseCheck)
        }
        function keyCell(event, item) {
            switch (event.key) {
            case Qt.Key_Left: move(item, -1); break;
            case Qt.Key_Right: move(item, 1); break;
            case Qt.Key_Up: move(item, -3); break;
            case Qt.Key_Down: move(item, 3); break;
            default: return;
            }
            event.accepted = true;
        }
        Repeater {
            id: keyCells
            model: Rovend.settings.controllerMapping
            RowLayout {
                id: keyCell
                required property var modelData
                required property int index
                readonly property alias button: keyButton
                spacing: 10
                QQC.Label {
                    Layout.preferredWidth: 120
                    horizontalAlignment: Text.AlignRight
                    text: keyCell.modelData.buttonName
                }
                C.Button {
                    id: keyButton
                    objectName: "key" + keyCell.modelData.buttonName
                    Layout.preferredHeight: 52
                    Layout.preferredWidth: 160
                    text: keyCell.modelData.keyName
                    onClicked: dialog.keyCapturePrompt.start(keyCell.modelData.buttonValue, keyButton)
                    Keys.onPressed: (event) => keys.keyCell(event, keyButton)
                }
            }
        }
    }
}
