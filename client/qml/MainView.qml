import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import QtQuick.Controls.Material
import org.mervale.rovending

// The start page: every known console with what can be done to it, the toolbar to the other pages and the switch of
// network discovery. Its first showing in a run makes the first-start offers.
Item {
    id: view
    focus: true

    // A row's button: while its row is current it shows its controller picture at its left.
    component RowButton: QQC.Button {
        id: rowButton
        property string picture
        property bool current
        flat: true
        padding: 20
        leftPadding: current ? 50 : 20
        focusPolicy: Qt.NoFocus
        Image {
            visible: rowButton.current
            anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
            source: rowButton.picture
            sourceSize { width: 30; height: 30 }
        }
    }

    readonly property alias hostList: list
    readonly property bool hasToken: Rovend.settings.psnAuthToken !== ""

    function rowAt(index) {
        const hosts = Rovend.hosts;
        return index >= 0 && index < hosts.length ? hosts[index] : null;
    }
    function rowVisible(index) {
        const row = rowAt(index);
        return row !== null && !!row.display;
    }
    function hidden(text) {
        return Rovend.settings.streamerMode ? qsTr("hidden") : text;
    }
    function description(row) {
        const lines = [];
        if (row.name)
            lines.push(row.name);
        if (row.address)
            lines.push(qsTr("Address: %1").arg(hidden(row.address)));
        if (row.mac)
            lines.push(qsTr("ID: %1 (%2)").arg(hidden(row.mac)).arg(row.registered ? qsTr("registered") : qsTr("unregistered")));
        if (row.duid)
            lines.push(row.discovered ? qsTr("Automatic Registration Available") : qsTr("Remote Connection via PSN"));
        else if (row.discovered && row.manual)
            lines.push(qsTr("discovered + manual"));
        else if (row.discovered)
            lines.push(qsTr("discovered"));
        else
            lines.push(qsTr("manual"));
        return lines.join("\n");
    }
    function stateText(row) {
        if (row.duid)
            return "";
        let text = qsTr("State: %1").arg(row.state);
        if (row.discovered) {
            if (row.app)
                text += "\n" + qsTr("App: %1").arg(row.app);
            if (row.titleId)
                text += "\n" + qsTr("Title ID: %1").arg(row.titleId);
        }
        return text;
    }
    function deleteVisible(row) {
        return !!(row.manual || (row.discovered && !row.registered));
    }
    function wakeVisible(row) {
        return !!(row.registered && !row.duid && !row.discovered);
    }

    function connectToRow(index) {
        const row = rowAt(index);
        if (!row)
            return;
        if (row.discovered)
            Rovend.connectToHost(index, row.name);
        else
            Rovend.connectToHost(index);
    }
    function wakeRow(index) {
        const row = rowAt(index);
        if (row && !row.discovered && !row.duid)
            Rovend.wakeUpHost(index);
    }
    function deleteRow(index) {
        const row = rowAt(index);
        if (!row)
            return;
        if (row.manual) {
            root.showConfirmDialog(qsTr("Delete Console"), qsTr("Are you sure you want to delete this console?"),
                                   () => Rovend.deleteHost(index));
        } else if (row.discovered && !row.registered) {
            const mac = row.mac;
            const name = row.name;
            root.showConfirmDialog(qsTr("Hide Console"),
                                   qsTr("Are you sure you want to hide this console?") + "\n\n"
                                   + qsTr("Note: You can unhide from the Consoles section of the Settings under Hidden Consoles"),
                                   () => Rovend.hideHost(mac, name));
        }
    }

    // Keeps the current row on a shown row.
    function settleCurrentRow() {
        const count = list.count;
        if (count === 0)
            return;
        if (list.currentIndex < 0 || list.currentIndex >= count)
            list.currentIndex = 0;
        let index = list.currentIndex;
        for (let step = 0; step < count && !rowVisible(index); ++step)
            index = (index + 1) % count;
        list.currentIndex = index;
    }
    function moveCurrent(delta) {
        const count = list.count;
        if (count === 0 || !rowVisible(list.currentIndex))
            return;
        let index = list.currentIndex;
        for (let step = 0; step < count; ++step) {
            index = (index + delta + count) % count;
            if (rowVisible(index))
                break;
        }
        list.currentIndex = index;
    }

    function makeFirstStartOffers() {
        if (Rovend.autoConnect || root.initialAsk || Rovend.window.directStream)
            return;
        root.initialAsk = true;
        if (Rovend.settings.addSteamShortcutAsk) {
            root.showRemindDialog(qsTr("Official Steam artwork + controller layout"),
                                  qsTr("Would you like to either create a new non-Steam game for rovend-ng\nor update an existing non-Steam game with the official artwork and controller layout?"),
                                  false, () => root.showSteamShortcutDialog(true));
        } else if (Rovend.settings.remotePlayAsk) {
            root.offerRemotePlay();
        }
    }

    QQC.StackView.onActivated: {
        forceActiveFocus();
        makeFirstStartOffers();
    }

    Keys.onPressed: (event) => {
        const plain = event.modifiers === Qt.NoModifier;
        switch (event.key) {
        case Qt.Key_Up:
            moveCurrent(-1);
            break;
        case Qt.Key_Down:
            moveCurrent(1);
            break;
        case Qt.Key_Return:
            connectToRow(list.currentIndex);
            break;
        case Qt.Key_Yes:
            wakeRow(list.currentIndex);
            break;
        case Qt.Key_No:
            deleteRow(list.currentIndex);
            break;
        case Qt.Key_Menu:
            root.showSettingsDialog();
            break;
        case Qt.Key_Escape:
            root.showConfirmDialog(qsTr("Quit"), qsTr("Are you sure you want to quit?"), () => root.quitProgram());
            break;
        case Qt.Key_PageUp:
            if (!plain)
                return;
            if (rowAt(list.currentIndex))
                root.showConsolePinDialog(list.currentIndex);
            break;
        case Qt.Key_PageDown:
            if (!plain)
                return;
            if (hasToken)
                Rovend.refreshPsnToken();
            break;
        case Qt.Key_F1:
            if (!plain)
                return;
            root.showSteamShortcutDialog(false);
            break;
        case Qt.Key_F2:
            if (!plain)
                return;
            root.showManualHostDialog();
            break;
        default:
            return;
        }
        event.accepted = true;
    }

    QQC.ToolBar {
        id: toolBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 80
        RowLayout {
            anchors.fill: parent
            QQC.ToolButton {
                Layout.preferredWidth: 100
                Layout.fillHeight: true
                text: "×"
                font.pixelSize: 60
                flat: true
                focusPolicy: Qt.NoFocus
                onClicked: root.quitProgram()
            }
            Item { Layout.fillWidth: true }
            QQC.ToolButton {
                objectName: "steamButton"
                Layout.preferredWidth: 350
                Layout.fillHeight: true
                text: "Create Steam Shortcut"
                flat: true
                focusPolicy: Qt.NoFocus
                rightPadding: 60
                onClicked: root.showSteamShortcutDialog(false)
                Image {
                    anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                    source: "qrc:/icons/l3.svg"
                    sourceSize.height: 30
                }
            }
            QQC.ToolButton {
                objectName: "refreshButton"
                Layout.preferredWidth: 400
                Layout.fillHeight: true
                visible: view.hasToken
                text: "Refresh PSN Hosts"
                flat: true
                focusPolicy: Qt.NoFocus
                icon.source: "qrc:/icons/r1.svg"
                icon.color: "transparent"
                onClicked: Rovend.refreshPsnToken()
            }
            QQC.ToolButton {
                Layout.preferredWidth: 400
                Layout.fillHeight: true
                visible: !view.hasToken
                flat: true
                enabled: false
                focusPolicy: Qt.NoFocus
            }
            QQC.ToolButton {
                objectName: "manualButton"
                Layout.preferredWidth: 300
                Layout.fillHeight: true
                text: "Add Manual Host"
                flat: true
                focusPolicy: Qt.NoFocus
                leftPadding: 60
                onClicked: root.showManualHostDialog()
                Image {
                    anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                    source: "qrc:/icons/r3.svg"
                    sourceSize.height: 30
                }
            }
            QQC.ToolButton {
                objectName: "settingsButton"
                Layout.preferredWidth: 100
                Layout.fillHeight: true
                flat: true
                focusPolicy: Qt.NoFocus
                icon.source: "qrc:/icons/settings-20px.svg"
                icon.width: 50
                icon.height: 50
                onClicked: root.showSettingsDialog()
            }
        }
    }

    ListView {
        id: list
        anchors { left: parent.left; right: parent.right; top: toolBar.bottom; bottom: parent.bottom; bottomMargin: 50 }
        clip: true
        keyNavigationWraps: true
        highlightMoveDuration: 0
        model: Rovend.hosts
        onCountChanged: view.settleCurrentRow()
        highlight: Rectangle { color: Material.accent; opacity: 0.25 }

        delegate: Item {
            id: rowItem
            required property var modelData
            required property int index
            readonly property bool current: ListView.isCurrentItem
            width: ListView.view.width
            height: modelData.display ? 180 : 0
            visible: !!modelData.display

            MouseArea {
                anchors.fill: parent
                onClicked: view.connectToRow(rowItem.index)
            }

            RowLayout {
                anchors { fill: parent; leftMargin: 30; rightMargin: 30 }
                spacing: 50
                Image {
                    objectName: "consolePicture"
                    Layout.preferredWidth: 150
                    fillMode: Image.PreserveAspectFit
                    sourceSize.width: 150
                    source: "image://svg/console-ps" + (rowItem.modelData.ps5 ? "5" : "4")
                            + (rowItem.modelData.state === "standby" ? "#light_standby" : "#light_on")
                }
                QQC.Label {
                    objectName: "description"
                    textFormat: Text.PlainText
                    text: view.description(rowItem.modelData)
                }
                QQC.Label {
                    objectName: "stateText"
                    textFormat: Text.PlainText
                    text: view.stateText(rowItem.modelData)
                }
                Item { Layout.fillWidth: true }
                ColumnLayout {
                    RowButton {
                        objectName: "deleteButton"
                        current: rowItem.current
                        visible: view.deleteVisible(rowItem.modelData)
                        text: rowItem.modelData.manual ? qsTr("Delete") : qsTr("Hide")
                        picture: root.controllerButton("box")
                        onClicked: view.deleteRow(rowItem.index)
                    }
                    RowButton {
                        objectName: "wakeButton"
                        current: rowItem.current
                        visible: view.wakeVisible(rowItem.modelData)
                        text: qsTr("Wake Up")
                        picture: root.controllerButton("pyramid")
                        onClicked: view.wakeRow(rowItem.index)
                    }
                    RowButton {
                        objectName: "pinButton"
                        current: rowItem.current
                        visible: !!rowItem.modelData.registered
                        text: qsTr("Update Console Pin")
                        picture: "qrc:/icons/l1.svg"
                        onClicked: root.showConsolePinDialog(rowItem.index)
                    }
                }
            }
        }
    }

    Image {
        id: watermark
        anchors.centerIn: parent
        width: Math.min(view.width, view.height) / 2
        height: width
        fillMode: Image.PreserveAspectFit
        source: "qrc:/icons/tesmir.png"
        NumberAnimation on opacity { from: 0.05; to: 0.20; duration: 1000; easing.type: Easing.OutCubic }
    }

    QQC.RoundButton {
        objectName: "discoveryButton"
        anchors { left: parent.left; bottom: parent.bottom; margins: 20 }
        padding: 20
        checked: Rovend.discoveryEnabled
        focusPolicy: Qt.NoFocus
        Material.background: Material.accent
        icon.source: Rovend.discoveryEnabled ? "qrc:/icons/discover-24px.svg" : "qrc:/icons/discover-off-24px.svg"
        icon.width: 50
        icon.height: 50
        onClicked: Rovend.discoveryEnabled = !Rovend.discoveryEnabled
    }

    QQC.Label {
        anchors { right: parent.right; bottom: parent.bottom; margins: 20 }
        text: Qt.application.version
        opacity: 0.6
    }
}
