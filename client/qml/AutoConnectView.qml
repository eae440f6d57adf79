import QtQuick
import QtQuick.Controls as QQC
import QtQuick.Controls.Material
import org.mervale.rovending

// Shown while the program waits for a console to wake for an automatic connection. Cancelling is allowed after a short
// grace time; a cancel or a failed wake goes back to the console list after a pause.
Rectangle {
    id: view
    objectName: "autoConnectView"
    color: "black"
    focus: true

    // How long before cancelling is allowed, and the pause before the console list.
    property int graceTime: 1500
    property int leaveDelay: 2000
    property bool allowCancel: false
    property bool hintVisible: true
    readonly property alias text: centreText.text
    readonly property alias hint: hintText.text
    readonly property bool hintShown: hintText.visible

    function cancelKeyName() {
        if (Rovend.controllers.length === 0)
            return qsTr("escape or right-click");
        return root.controllerButton("moon").indexOf("button-ps#") >= 0 ? qsTr("Circle") : qsTr("B");
    }
    function leave(text) {
        allowCancel = false;
        hintVisible = false;
        centreText.text = text;
        leaveTimer.restart();
    }
    function cancel() {
        if (!allowCancel)
            return;
        leave(qsTr("Cancelling connection..."));
    }

    QQC.StackView.onActivated: forceActiveFocus()

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || (event.key === Qt.Key_Q && (event.modifiers & Qt.ControlModifier))) {
            view.cancel();
            event.accepted = true;
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: view.cancel()
    }

    Connections {
        target: Rovend
        function onWakeupStartFailed() {
            view.leave(qsTr("Timed out waiting for console. Exiting..."));
        }
    }

    Timer {
        id: graceTimer
        interval: view.graceTime
        running: true
        onTriggered: view.allowCancel = true
    }
    Timer {
        id: leaveTimer
        interval: view.leaveDelay
        onTriggered: {
            Rovend.stopAutoConnect();
            root.showMainView();
        }
    }

    QQC.Label {
        id: centreText
        anchors.centerIn: parent
        text: qsTr("Waiting for console...")
        font.pixelSize: 24
        textFormat: Text.PlainText
        opacity: view.allowCancel || leaveTimer.running ? 1.0 : 0.0
        Behavior on opacity { NumberAnimation { duration: 250 } }
    }
    QQC.BusyIndicator {
        id: busy
        anchors { horizontalCenter: parent.horizontalCenter; verticalCenter: parent.verticalCenter; verticalCenterOffset: parent.height / 4 }
        width: 70
        height: 70
        running: true
    }
    QQC.Label {
        id: hintText
        anchors { horizontalCenter: parent.horizontalCenter; top: busy.bottom; topMargin: 30 }
        visible: view.allowCancel && view.hintVisible
        text: qsTr("Press %1 to cancel connection").arg(view.cancelKeyName())
        textFormat: Text.PlainText
    }
}
