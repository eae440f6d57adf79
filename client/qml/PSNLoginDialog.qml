import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending
import "controls" as C

// Finds the user's account id for a manual registration: by the account sign-in (the address the browser was sent
// back to) or by a public lookup of the user name. The id found goes to `callback`.
DialogView {
    id: dialog
    property bool login: true
    property var callback: null
    property bool submitting: false
    property string psnurl: ""
    // Largest lookup answer read; a longer one is refused.
    property int lookupAnswerLimit: 65536
    readonly property alias urlField: redirectUrl
    readonly property alias userField: userName
    readonly property alias submitButton: submit
    readonly property alias errorText: loginError.text
    readonly property alias lookupText: lookupMessage.text

    title: qsTr("PSN Login")
    buttonText: qsTr("Get Account ID")
    buttonVisible: false
    buttonEnabled: !submitting && redirectUrl.text.trim() !== ""

    function copyUrl() {
        copyText.selectAll();
        copyText.copy();
        copyText.deselect();
    }
    // Without the service the page says so and offers nothing that cannot work.
    readonly property bool serviceAvailable: login ? Rovend.psnSignInAvailable
                                                   : (Rovend.settings.psnLookupUrl !== undefined && Rovend.settings.psnLookupUrl !== "")
    readonly property alias noServiceText: noService.text
    function showForm() {
        if (!serviceAvailable)
            return;
        psnurl = Rovend.openPsnLink();
        copyText.text = psnurl;
        copyUrl();
        buttonVisible = true;
        pasteButton.forceActiveFocus(Qt.TabFocusReason);
    }
    function finish(accountId) {
        if (callback)
            callback(accountId);
        dialog.close();
    }

    // An account id is eight bytes in Base64: eleven characters, the last carrying four bits, and one "=".
    function validAccountId(text) {
        return typeof text === "string" && /^[A-Za-z0-9+\/]{10}[AEIMQUYcgkosw048]=$/.test(text);
    }
    function lookupFailed(message) {
        submit.enabled = true;
        lookupMessage.text = qsTr("Error: %1!").arg(message);
    }
    // The public lookup: https only, the answer read up to a size limit.
    function lookup() {
        const name = userName.text.trim();
        if (name === "" || !submit.enabled || !serviceAvailable)
            return;
        const base = Rovend.settings.psnLookupUrl ? String(Rovend.settings.psnLookupUrl) : "";
        if (base === "") {
            lookupFailed(qsTr("no lookup service is set"));
            return;
        }
        if (!/^https:\/\/[^\/?#]+/i.test(base)) {
            lookupFailed(qsTr("the lookup service's address is not an https address"));
            return;
        }
        submit.enabled = false;
        lookupMessage.text = "";
        const request = new XMLHttpRequest();
        let refused = false;
        request.onreadystatechange = () => {
            if (refused)
                return;
            if (request.readyState === XMLHttpRequest.LOADING || request.readyState === XMLHttpRequest.DONE) {
                if (request.responseText.length > dialog.lookupAnswerLimit) {
                    refused = true;
                    request.abort();
                    lookupFailed(qsTr("the answer is too long"));
                    return;
                }
            }
            if (request.readyState !== XMLHttpRequest.DONE)
                return;
            let answer = null;
            try {
                answer = JSON.parse(request.responseText);
            } catch (e) {
                answer = null;
            }
            if (answer === null || typeof answer !== "object") {
                lookupFailed(request.status === 0 ? qsTr("no answer from the lookup service")
                                                  : qsTr("the lookup service's answer is not readable"));
                return;
            }
            if (answer.encoded_id !== undefined) {
                if (validAccountId(answer.encoded_id))
                    dialog.finish(answer.encoded_id);
                else
                    lookupFailed(qsTr("the account id is not valid"));
                return;
            }
            lookupFailed(answer.error === undefined ? qsTr("unknown error") : String(answer.error));
        };
        request.open("GET", base.replace(/\/+$/, "") + "/search.php?username=" + encodeURIComponent(name));
        request.send();
    }

    QQC.StackView.onActivating: {
        if (login)
            showForm();
    }
    QQC.StackView.onActivated: {
        if (!login && serviceAvailable) {
            userName.forceActiveFocus(Qt.TabFocusReason);
            userName.startEditing();
        }
    }

    onAccepted: {
        submitting = true;
        Rovend.handlePsnLoginRedirect(redirectUrl.text.trim());
    }

    Connections {
        target: Rovend
        function onPsnLoginAccountIdDone(accountId) {
            if (!dialog.login)
                return;
            dialog.submitting = false;
            dialog.finish(accountId);
        }
        function onPsnLoginAccountIdError(error) {
            if (!dialog.login)
                return;
            loginError.text = error;
            loginErrorHeader.visible = true;
            dialog.submitting = false;
        }
    }

    Keys.onPressed: (event) => {
        if (dialog.login && event.key === Qt.Key_PageDown && event.modifiers === Qt.NoModifier) {
            dialog.showForm();
            event.accepted = true;
        }
    }

    Item {
        QQC.Label {
            id: noService
            objectName: "noPsnService"
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 50 }
            visible: !dialog.serviceAvailable
            textFormat: Text.PlainText
            text: dialog.login ? qsTr("This build has no PSN sign-in service: enter the account ID (Base64) on the previous page by hand.")
                               : qsTr("This build has no PSN lookup service: enter the account ID (Base64) on the previous page by hand.")
        }
        ColumnLayout {
            visible: dialog.login && dialog.serviceAvailable
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 50 }
            spacing: 20

            QQC.Label {
                id: loginErrorHeader
                objectName: "loginErrorHeader"
                Layout.alignment: Qt.AlignHCenter
                visible: false
                text: qsTr("Retrieving PSN account ID failed with error")
                font.bold: true
            }
            QQC.Label {
                id: loginError
                Layout.alignment: Qt.AlignHCenter
                visible: loginErrorHeader.visible
                textFormat: Text.PlainText
            }
            GridLayout {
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
                        text: qsTr("Click to Paste URL")
                        lastInFocusChain: true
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

        ColumnLayout {
            visible: !dialog.login && dialog.serviceAvailable
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: parent.height / 10 }
            spacing: 0
            QQC.Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 50
                text: qsTr("This requires your PSN privacy settings to allow anyone to find you in your search")
            }
            C.TextField {
                id: userName
                objectName: "userField"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 400
                firstInFocusChain: true
                placeholderText: qsTr("Username")
                echoMode: Rovend.settings.streamerMode ? TextInput.Password : TextInput.Normal
                onAccepted: dialog.lookup()
            }
            C.Button {
                id: submit
                objectName: "submitButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 400
                lastInFocusChain: true
                text: qsTr("Submit")
                onClicked: dialog.lookup()
            }
            QQC.Label {
                id: lookupMessage
                objectName: "lookupMessage"
                Layout.alignment: Qt.AlignHCenter
                textFormat: Text.PlainText
            }
        }
    }
}
