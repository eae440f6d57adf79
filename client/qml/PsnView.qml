import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import QtQuick.Controls as QQC
import QtQuick.Controls.Material
import org.mervale.rovending

// Shown while the back-end sets up an internet connection to a console or registers one automatically: the set-up's
// progress and failures, a cancel, and the console's login PIN.
Rectangle {
    id: view
    objectName: "psnView"
    color: "black"
    focus: true

    property bool allowClose: false
    property bool cancelling: false
    property bool textVisible: true
    property bool registOnly: false
    property var restoreFocusItems: []
    // Timings that tests shorten.
    property int graceTime: 1500
    property int returnDelay: 2000

    readonly property alias text: centreText.text
    readonly property alias hint: hintText.text
    readonly property bool hintShown: hintText.visible
    readonly property alias errorTitle: errorTitleLabel.text
    readonly property alias errorText: errorTextLabel.text
    readonly property alias pinPrompt: pinDialog

    function grabInput(item) {
        Rovend.window.grabInput();
        restoreFocusItems.push(view.Window.activeFocusItem);
        if (item)
            item.forceActiveFocus(Qt.TabFocusReason);
    }
    function releaseInput() {
        Rovend.window.releaseInput();
        const item = restoreFocusItems.pop();
        if (item && item.visible)
            item.forceActiveFocus(Qt.TabFocusReason);
    }
    function cancelKeyName() {
        if (Rovend.controllers.length === 0)
            return qsTr("escape or right-click");
        return root.controllerButton("moon").indexOf("button-ps#") >= 0 ? qsTr("Circle") : qsTr("B");
    }
    function cancel() {
        if (!allowClose)
            return;
        allowClose = false;
        cancelling = true;
        centreText.text = qsTr("Cancelling connection with console over PSN ...");
        Rovend.psnCancel(false);
    }
    function leaveLater() {
        leaveTimer.restart();
    }
    function failed(text) {
        if (cancelling)
            return;
        centreText.text = text;
        leaveLater();
    }
    function goToConsoleList() {
        leaveTimer.stop();
        root.showMainView();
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
        function onConnectStateChanged() {
            switch (Rovend.connectState) {
            case Rovend.WaitingForInternet:
                centreText.text = qsTr("Establishing Internet Connection to PSN...");
                break;
            case Rovend.LinkingConsole:
                centreText.text = view.registOnly ? qsTr("Registering PlayStation console with rovend-ng ...")
                                                  : qsTr("Linking rovend-ng with PlayStation console ...");
                view.allowClose = false;
                break;
            case Rovend.RegisteringConsole:
                view.registOnly = true;
                break;
            case Rovend.RegistrationFinished:
                centreText.text = qsTr("Successfully registered console");
                view.leaveLater();
                break;
            case Rovend.DataConnectionStart:
                centreText.text = qsTr("Console Linked ... Establishing data connection with console over PSN ...");
                view.allowClose = true;
                break;
            case Rovend.DataConnectionFinished:
                view.allowClose = false;
                break;
            case Rovend.ConnectFailed:
                view.failed(qsTr("Connection over PSN failed closing ..."));
                break;
            case Rovend.ConnectFailedStart:
                view.failed(qsTr("PSN couldn't establish connection with PlayStation. Please try again ..."));
                break;
            case Rovend.ConnectFailedConsoleUnreachable:
                view.failed(qsTr("Couldn't contact PlayStation over established connection, likely unsupported network type"));
                break;
            }
        }
        function onSessionError(title, text) {
            errorTitleLabel.text = title;
            errorTextLabel.text = text;
            graceTimer.restart();
        }
        function onSessionChanged() {
            if (Rovend.session)
                return;
            if (errorTitleLabel.text !== "")
                view.leaveLater();
            else if (!leaveTimer.running)
                view.goToConsoleList();
        }
        function onSessionPinDialogRequested() {
            if (pinDialog.visible)
                return;
            pinDialog.open();
        }
    }

    Timer {
        id: graceTimer
        interval: view.graceTime
        running: true
        onTriggered: view.allowClose = true
    }
    Timer {
        id: leaveTimer
        interval: view.returnDelay
        onTriggered: root.showMainView()
    }

    QQC.Label {
        id: centreText
        anchors.centerIn: parent
        text: qsTr("Establishing connection with console over PSN ...")
        font.pixelSize: 24
        textFormat: Text.PlainText
        opacity: view.textVisible && graceShown ? 1.0 : 0.0
        property bool graceShown: false
        Behavior on opacity { NumberAnimation { duration: 250 } }
        Connections {
            target: graceTimer
            function onTriggered() { centreText.graceShown = true; }
        }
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
        visible: view.textVisible && !view.cancelling && centreText.graceShown
        textFormat: Text.PlainText
        text: qsTr("Press %1 to cancel %2").arg(view.cancelKeyName())
                .arg(view.registOnly ? qsTr("automatic registration") : qsTr("remote connection via PSN"))
    }

    QQC.Label {
        id: errorTitleLabel
        objectName: "errorTitle"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: busy.top; bottomMargin: 20 }
        visible: text !== ""
        textFormat: Text.PlainText
        font.pixelSize: 24
        onTextChanged: {
            if (errorTitleLabel.text !== "") {
                view.textVisible = false;
                view.allowClose = false;
                view.grabInput(errorTitleLabel);
            }
        }
        Keys.onReturnPressed: view.goToConsoleList()
        Keys.onEscapePressed: view.goToConsoleList()
    }
    QQC.Label {
        id: errorTextLabel
        anchors { horizontalCenter: parent.horizontalCenter; top: busy.bottom; topMargin: 30 }
        visible: errorTitleLabel.visible
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        font.pixelSize: 20
    }

    QQC.Dialog {
        id: pinDialog
        parent: QQC.Overlay.overlay
        x: Math.round((parent.width - width) / 2)
        y: Math.round((parent.height - height) / 2)
        modal: true
        title: qsTr("Console Login PIN")
        closePolicy: QQC.Popup.NoAutoClose
        standardButtons: QQC.Dialog.Ok | QQC.Dialog.Cancel
        readonly property alias field: pinField
        onOpened: {
            view.textVisible = false;
            view.grabInput(pinField);
        }
        onAccepted: Rovend.enterPin(pinField.text)
        onRejected: Rovend.stopSession(false)
        onClosed: {
            view.textVisible = true;
            view.releaseInput();
        }
        Component.onCompleted: standardButton(QQC.Dialog.Ok).enabled = Qt.binding(() => pinField.acceptableInput)
        QQC.TextField {
            id: pinField
            objectName: "pinField"
            width: 200
            validator: RegularExpressionValidator { regularExpression: /[0-9]{4}/ }
            echoMode: Rovend.settings.streamerMode ? TextInput.Password : TextInput.Normal
            Keys.onReturnPressed: {
                if (acceptableInput)
                    pinDialog.accept();
            }
        }
    }
}
