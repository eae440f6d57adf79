import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending
import "controls" as C

// Obtains the account tokens for internet play: the sign-in page opens in the web browser and the user pastes the
// address the browser was sent back to.
DialogView {
    id: dialog
    property bool expired: false
    property string psnurl: ""
    readonly property alias urlField: redirectUrl
    readonly property alias copyField: copyText
    readonly property QtObject logPrompt: DialogView.LogPrompt {
        id: log
        title: qsTr("Create PSN Automatic Remote Connection Token")
        onClosed: root.showMainView()
    }

    title: expired ? qsTr("Credentials Expired: Refresh PSN Remote Connection") : qsTr("Setup Automatic PSN Remote Connection")
    buttonText: qsTr("Setup")
    buttonVisible: false
    buttonEnabled: redirectUrl.text.trim() !== ""

    function copyUrl() {
        copyText.selectAll();
        copyText.copy();
        copyText.deselect();
    }
    readonly property alias noServiceText: noService.text
    function showForm() {
        if (!Rovend.psnSignInAvailable)
            return;
        psnurl = Rovend.openPsnLink();
        copyText.text = psnurl;
        copyUrl();
        buttonVisible = true;
        pasteButton.forceActiveFocus(Qt.TabFocusReason);
    }

    QQC.StackView.onActivating: {
        Rovend.settings.remotePlayAsk = true;
        showForm();
    }

    onAccepted: {
        log.start();
        Rovend.initPsnAuth(redirectUrl.text.trim(), (message, ok, done) => {
            if (ok)
                Rovend.settings.remotePlayAsk = false;
            log.add(message);
            if (done)
                log.done = true;
        });
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_PageDown && event.modifiers === Qt.NoModifier) {
            dialog.showForm();
            event.accepted = true;
        }
    }

    Item {
        // A build without the account's sign-in service cannot set up internet play: it says so, with no form.
        QQC.Label {
            id: noService
            objectName: "noPsnService"
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 50 }
            visible: !Rovend.psnSignInAvailable
            textFormat: Text.PlainText
            text: qsTr("This build has no PSN sign-in service, so remote play over the internet cannot be set up.")
        }
        GridLayout {
            visible: Rovend.psnSignInAvailable
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 50 }
            columns: 2
            rowSpacing: 20
            columnSpacing: 20

            QQC.Label {
                Layout.alignment: Qt.AlignRight
                visible: dialog.psnurl !== ""
                text: qsTr("Open Web Browser with copied URL")
            }
            C.Button {
                id: recopyButton
                objectName: "recopyButton"
                visible: dialog.psnurl !== ""
                text: qsTr("Click to Re-Copy URL")
                onClicked: dialog.copyUrl()
                TextInput {
                    id: copyText
                    visible: false
                    echoMode: Rovend.settings.streamerMode ? TextInput.Password : TextInput.Normal
                }
            }

            QQC.Label {
                Layout.alignment: Qt.AlignRight
                text: qsTr("Redirect URL from Web Browser")
            }
            RowLayout {
                C.TextField {
                    id: redirectUrl
                    objectName: "urlField"
                    Layout.preferredWidth: 400
                    echoMode: Rovend.settings.streamerMode ? TextInput.Password : TextInput.Normal
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.up: readOnly && recopyButton.visible ? recopyButton : null
                    KeyNavigation.right: readOnly ? pasteButton : null
                }
                C.Button {
                    id: pasteButton
                    objectName: "pasteButton"
                    text: qsTr("Click to Paste URL")
                    onClicked: {
                        const readOnly = redirectUrl.readOnly;
                        redirectUrl.readOnly = false;
                        redirectUrl.text = "";
                        redirectUrl.paste();
                        redirectUrl.readOnly = readOnly;
                    }
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.left: redirectUrl
                }
            }
        }
    }
}
