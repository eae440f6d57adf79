import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending
import "controls" as C

// Adds a console by its address, tied to a registered console or to a registration on its first connection.
DialogView {
    id: dialog
    title: qsTr("Add Manual Console")
    buttonText: qsTr("Add")
    buttonEnabled: host.text.trim() !== "" && consoles.currentIndex >= 0
                   && consoles.model[consoles.currentIndex].index >= 0
    readonly property alias hostField: host
    readonly property alias consoleBox: consoles

    // Entries: "Select an Option" (no choice) while any console is registered, each registered console, and a
    // registration on first connection (the position one past the last registered console).
    function entries() {
        const registered = Rovend.settings.registeredHosts;
        const list = [];
        if (registered.length > 0)
            list.push({ text: qsTr("Select an Option"), index: -1 });
        for (let i = 0; i < registered.length; ++i) {
            const mac = Rovend.settings.streamerMode ? qsTr("hidden") : registered[i].mac;
            list.push({ text: "%1 (%2)".arg(mac).arg(registered[i].name), index: i });
        }
        list.push({ text: qsTr("Register on first Connection"), index: registered.length });
        return list;
    }

    onAccepted: {
        Rovend.addManualHost(consoles.model[consoles.currentIndex].index, host.text.trim());
        root.closeDialog();
    }

    Item {
        GridLayout {
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 50 }
            columns: 2
            rowSpacing: 10
            columnSpacing: 20
            QQC.Label {
                Layout.alignment: Qt.AlignRight
                text: qsTr("Host:")
            }
            C.TextField {
                id: host
                objectName: "hostField"
                Layout.preferredWidth: 400
                firstInFocusChain: true
                echoMode: Rovend.settings.streamerMode ? TextInput.Password : TextInput.Normal
            }
            QQC.Label {
                Layout.alignment: Qt.AlignRight
                text: qsTr("Registered Consoles:")
            }
            C.ComboBox {
                id: consoles
                objectName: "consoleBox"
                Layout.preferredWidth: 400
                lastInFocusChain: true
                model: dialog.entries()
                textRole: "text"
                currentIndex: 0
            }
        }
    }
}
