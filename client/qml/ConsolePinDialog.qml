import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending

// Stores the login PIN of a registered console.
DialogView {
    id: dialog
    property int consoleIndex: -1
    readonly property alias pinField: pin
    title: qsTr("Set console pin")
    buttonText: qsTr("Set")
    buttonEnabled: pin.acceptableInput

    onAccepted: {
        Rovend.setConsolePin(consoleIndex, pin.text.trim());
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
                text: qsTr("Remote Play PIN (4 digits):")
            }
            QQC.TextField {
                id: pin
                objectName: "pinField"
                Layout.preferredWidth: 400
                echoMode: Rovend.settings.streamerMode ? TextInput.Password : TextInput.Normal
                validator: RegularExpressionValidator { regularExpression: /[0-9]{4}/ }
                Keys.onReturnPressed: dialog.pressOk()
            }
        }
    }
}
