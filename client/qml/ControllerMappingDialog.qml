import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import QtQuick.Controls.Material
import org.mervale.rovending

// Edits which physical inputs of the chosen controller drive each console button: a grid of the buttons with two
// slots each; pressing a slot listens for one input of the controller. OK stores the mapping; leaving drops the edits.
DialogView {
    id: dialog
    title: Rovend.currentControllerType
    buttonText: qsTr("Update Controller Mapping")
    buttonEnabled: Rovend.controllerMappingAltered

    // The page is being destroyed.
    property bool finalClosing: false
    // Closing the capture prompt without an input stops the listening.
    property bool quitButtonMapping: true
    // The entry and slot the capture prompt was opened for.
    property int captureIndex: -1
    property int captureSlot: 0
    readonly property int columns: 3
    readonly property alias analogCheckBox: analogCheck
    readonly property alias capturePrompt: capture
    readonly property var entries: Rovend.currentControllerMapping

    // The slot button of an entry (null when there is none).
    function slotButton(index, slot) {
        const cell = cells.itemAt(index);
        return cell ? cell.slotButton(slot) : null;
    }
    // Moves the focus to the slot of the entry at a grid cell (cell 0 is the check box); false when there is none.
    function focusCell(cellIndex, slot) {
        if (cellIndex === 0) {
            analogCheck.forceActiveFocus(Qt.TabFocusReason);
            return true;
        }
        const button = slotButton(cellIndex - 1, slot);
        if (!button)
            return false;
        button.forceActiveFocus(Qt.TabFocusReason);
        return true;
    }
    // Arrow keys over the grid from the slot `slot` of the entry at grid cell `cellIndex`.
    function navigate(key, cellIndex, slot) {
        const column = cellIndex % columns;
        switch (key) {
        case Qt.Key_Left:
            if (slot === 1)
                return focusCell(cellIndex, 0);
            if (column > 0)
                return focusCell(cellIndex - 1, 1);
            return true;
        case Qt.Key_Right:
            if (slot === 0 && cellIndex > 0)
                return focusCell(cellIndex, 1);
            if (column < columns - 1)
                focusCell(cellIndex + 1, 0);
            return true;
        case Qt.Key_Up:
            if (cellIndex >= columns)
                focusCell(cellIndex - columns, slot);
            return true;
        case Qt.Key_Down:
            if (cellIndex + columns <= entries.length)
                focusCell(cellIndex + columns, slot);
            return true;
        }
        return false;
    }
    function openCapture(index, slot) {
        captureIndex = index;
        captureSlot = slot;
        capture.open();
    }

    onAccepted: {
        Rovend.controllerMappingApply();
        Rovend.controllerMappingQuit();
    }

    Connections {
        target: Rovend
        function onControllerMappingButtonSelected(button) {
            if (!capture.opened || dialog.captureIndex < 0 || dialog.captureIndex >= dialog.entries.length)
                return;
            Rovend.updateButton(dialog.entries[dialog.captureIndex].buttonValue, button, dialog.captureSlot);
            dialog.quitButtonMapping = false;
            capture.close();
        }
        function onControllerMappingInProgressChanged() {
            if (!Rovend.controllerMappingInProgress && !dialog.finalClosing)
                dialog.close();
        }
    }

    Component.onDestruction: {
        if (Rovend.controllerMappingInProgress) {
            finalClosing = true;
            Rovend.controllerMappingButtonQuit();
            Rovend.controllerMappingQuit();
        }
    }

    Item {
        QQC.ScrollView {
            anchors.fill: parent
            contentWidth: availableWidth

            GridLayout {
                id: grid
                x: Math.max(0, (parent.width - width) / 2)
                columns: dialog.columns
                rowSpacing: 10
                columnSpacing: 30

                QQC.CheckBox {
                    id: analogCheck
                    objectName: "analogCheckBox"
                    Layout.columnSpan: 1
                    text: qsTr("Allow mapping analog sticks and L2/R2")
                    checked: Rovend.enableAnalogStickMapping
                    onToggled: Rovend.enableAnalogStickMapping = checked
                    Keys.onPressed: (event) => {
                        switch (event.key) {
                        case Qt.Key_Right:
                            dialog.focusCell(1, 0);
                            break;
                        case Qt.Key_Down:
                            dialog.focusCell(dialog.columns, 0);
                            break;
                        case Qt.Key_Return:
                            toggle();
                            toggled();
                            break;
                        case Qt.Key_Up:
                        case Qt.Key_Left:
                            break;
                        default:
                            return;
                        }
                        event.accepted = true;
                    }
                }

                Repeater {
                    id: cells
                    model: dialog.entries

                    RowLayout {
                        id: cell
                        required property int index
                        required property var modelData
                        readonly property int cellIndex: index + 1
                        function slotButton(slot) {
                            return slot === 0 ? first : second;
                        }
                        spacing: 10

                        QQC.Label {
                            Layout.preferredWidth: 150
                            horizontalAlignment: Text.AlignRight
                            text: cell.modelData.buttonName
                        }

                        Repeater {
                            model: 2
                            QQC.Button {
                                id: slotButton
                                required property int index
                                objectName: "slot" + cell.index + "_" + index
                                Layout.preferredWidth: 90
                                Layout.preferredHeight: 52
                                Material.background: visualFocus ? Material.accent : undefined
                                text: {
                                    const inputs = cell.modelData.physicalButton;
                                    return inputs && inputs.length > index ? inputs[index] : "";
                                }
                                onClicked: dialog.openCapture(cell.index, index)
                                Keys.onPressed: (event) => {
                                    if (event.key === Qt.Key_Return) {
                                        clicked();
                                        event.accepted = true;
                                    } else {
                                        event.accepted = dialog.navigate(event.key, cell.cellIndex, index);
                                    }
                                }
                                Component.onCompleted: {
                                    if (index === 0)
                                        cell.first = slotButton;
                                    else
                                        cell.second = slotButton;
                                }
                            }
                        }
                        property Item first: null
                        property Item second: null
                    }
                }
            }
        }

        QQC.Dialog {
            id: capture
            parent: QQC.Overlay.overlay
            x: Math.round((parent.width - width) / 2)
            y: Math.round((parent.height - height) / 2)
            modal: true
            title: qsTr("Button Capture")
            standardButtons: QQC.Dialog.Close
            closePolicy: QQC.Popup.CloseOnPressOutside | QQC.Popup.CloseOnEscape

            onOpened: {
                Rovend.controllerMappingSelectButton();
                captureText.forceActiveFocus(Qt.TabFocusReason);
            }
            onClosed: {
                if (dialog.quitButtonMapping)
                    Rovend.controllerMappingButtonQuit();
                else
                    dialog.quitButtonMapping = true;
                const button = dialog.slotButton(dialog.captureIndex, dialog.captureSlot);
                if (button)
                    button.forceActiveFocus(Qt.TabFocusReason);
            }

            QQC.Label {
                id: captureText
                objectName: "captureText"
                focus: true
                text: qsTr("Press any %1 button to map to DualSense controller button or click close").arg(Rovend.currentControllerType)
                Keys.onReturnPressed: capture.close()
                Keys.onEscapePressed: capture.close()
            }
        }
    }
}
