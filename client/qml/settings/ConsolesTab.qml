import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import QtQuick.Controls.Material
import org.mervale.rovending
import "../controls" as C

// The settings' Consoles tab: registering a console, the registered consoles (auto-connect, delete) and the hidden
// ones.
TabArea {
    // The settings page it lies on (its choices, prompts and state).
    required property Item dialog

    objectName: "consolesArea"
    contentHeight: consoles.implicitHeight

    // The tab's first control, focused when the tab is chosen.
    function firstControl() {
        return registerButton;
    }

    ColumnLayout {
        id: consoles
        width: parent.width
        spacing: 10
        C.Button {
            id: registerButton
            objectName: "registerNew"
            Layout.alignment: Qt.AlignHCenter
            firstInFocusChain: true
            padding: 20
            text: qsTr("Register New")
            onClicked: root.showRegistDialog("255.255.255.255", true)
            KeyNavigation.priority: KeyNavigation.BeforeItem
            KeyNavigation.down: registered.count > 0 ? registered.itemAtIndex(0).autoConnect
                                                     : hidden.count > 0 ? hidden.itemAtIndex(0).unhide : null
        }
        QQC.Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Registered Consoles")
            font.bold: true
        }
        ListView {
            id: registered
            objectName: "registeredConsoles"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 700
            Layout.preferredHeight: 170
            clip: true
            keyNavigationEnabled: false
            model: Rovend.settings.registeredHosts
            contentHeight: count * 80
            QQC.ScrollBar.vertical: QQC.ScrollBar {
                policy: registered.contentHeight > registered.height ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AlwaysOff
            }
            function focusRow(i, deleteButton) {
                if (i < 0)
                    return registerButton.forceActiveFocus(Qt.BacktabFocusReason);
                if (i >= count) {
                    if (hidden.count > 0) {
                        hidden.positionViewAtIndex(0, ListView.Contain);
                        hidden.itemAtIndex(0).unhide.forceActiveFocus(Qt.TabFocusReason);
                    }
                    return;
                }
                positionViewAtIndex(i, ListView.Contain);
                const row = itemAtIndex(i);
                if (row)
                    (deleteButton ? row.remove : row.autoConnect).forceActiveFocus(Qt.TabFocusReason);
            }
            delegate: RowLayout {
                id: hostRow
                required property var modelData
                required property int index
                readonly property alias autoConnect: autoBox
                readonly property alias remove: deleteButton
                width: ListView.view.width
                height: 80
                spacing: 10
                C.CheckBox {
                    id: autoBox
                    objectName: "autoConnect" + hostRow.index
                    text: qsTr("Auto-Connect")
                    checked: Rovend.settings.autoConnectMac === hostRow.modelData.mac
                    onToggled: {
                        Rovend.settings.autoConnectMac = checked ? hostRow.modelData.mac : "";
                        checked = Qt.binding(() => Rovend.settings.autoConnectMac === hostRow.modelData.mac);
                    }
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.right: deleteButton
                    Keys.onUpPressed: registered.focusRow(hostRow.index - 1, false)
                    Keys.onDownPressed: registered.focusRow(hostRow.index + 1, false)
                }
                QQC.Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: "%1 (%2, %3)".arg(Rovend.settings.streamerMode ? "hidden" : hostRow.modelData.mac)
                                       .arg(hostRow.modelData.ps5 ? "PS5" : "PS4").arg(hostRow.modelData.name)
                }
                C.Button {
                    id: deleteButton
                    objectName: "deleteConsole" + hostRow.index
                    text: qsTr("Delete")
                    Material.accent: Material.Red
                    lastInFocusChain: hidden.count === 0 && hostRow.index === registered.count - 1
                    onClicked: root.showConfirmDialog(qsTr("Delete Console"),
                                                      qsTr("Are you sure you want to delete this console?"),
                                                      () => Rovend.settings.deleteRegisteredHost(hostRow.index))
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.left: autoBox
                    Keys.onUpPressed: registered.focusRow(hostRow.index - 1, true)
                    Keys.onDownPressed: registered.focusRow(hostRow.index + 1, true)
                }
            }
        }
        QQC.Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Hidden Consoles")
            font.bold: true
        }
        ListView {
            id: hidden
            objectName: "hiddenConsoles"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 500
            Layout.preferredHeight: 170
            clip: true
            keyNavigationEnabled: false
            model: Rovend.hiddenHosts
            contentHeight: count * 80
            QQC.ScrollBar.vertical: QQC.ScrollBar {
                policy: hidden.contentHeight > hidden.height ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AlwaysOff
            }
            function focusRow(i) {
                if (i < 0)
                    return registered.count > 0 ? registered.focusRow(registered.count - 1, false)
                                                : registerButton.forceActiveFocus(Qt.BacktabFocusReason);
                if (i >= count)
                    return;
                positionViewAtIndex(i, ListView.Contain);
                const row = itemAtIndex(i);
                if (row)
                    row.unhide.forceActiveFocus(Qt.TabFocusReason);
            }
            delegate: RowLayout {
                id: hiddenRow
                required property var modelData
                required property int index
                readonly property alias unhide: unhideButton
                width: ListView.view.width
                height: 80
                QQC.Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: "%1 (%2)".arg(Rovend.settings.streamerMode ? "hidden" : hiddenRow.modelData.mac)
                                   .arg(hiddenRow.modelData.name)
                }
                C.Button {
                    id: unhideButton
                    objectName: "unhideConsole" + hiddenRow.index
                    text: qsTr("Unhide")
                    Material.accent: Material.Red
                    lastInFocusChain: hiddenRow.index === hidden.count - 1
                    onClicked: root.showConfirmDialog(qsTr("Unhide Console"),
                                                      qsTr("Are you sure you want to unhide this console?"),
                                                      () => Rovend.unhideHost(hiddenRow.modelData.mac))
                    Keys.onUpPressed: hidden.focusRow(hiddenRow.index - 1)
                    Keys.onDownPressed: hidden.focusRow(hiddenRow.index + 1)
                }
            }
        }
    }
}
