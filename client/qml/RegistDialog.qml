import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending
import "controls" as C

// Registers (links) a console with the client. The log of the registration shows in a prompt; closing it leaves the
// page without stopping the registration.
DialogView {
    id: dialog
    property string host
    property bool ps5: true
    readonly property alias hostField: hostInput
    readonly property alias onlineIdField: onlineId
    readonly property alias accountIdField: accountId
    readonly property alias pinField: pin
    readonly property alias consolePinField: consolePin
    readonly property int target: ps4Below7.checked ? 800 : ps4Below8.checked ? 900 : ps4.checked ? 1000 : 1000100
    readonly property bool onlineIdShown: ps4Below7.checked
    // The public lookup's address is a setting; without one there is no lookup to offer.
    readonly property bool lookupAvailable: Rovend.settings.psnLookupUrl !== undefined && Rovend.settings.psnLookupUrl !== ""

    title: qsTr("Register Console")
    buttonText: qsTr("Register")
    buttonEnabled: hostInput.text.trim() !== "" && pin.acceptableInput && consolePin.acceptableInput
                   && (onlineIdShown ? onlineId.text.trim() !== "" : accountId.text.trim() !== "")

    function selectTarget(value) {
        ps4Below7.checked = value === 800;
        ps4Below8.checked = value === 900;
        ps4.checked = value === 1000;
        ps5Button.checked = value === 1000100;
    }

    onAccepted: {
        const trimmedHost = hostInput.text.trim();
        const id = onlineIdShown ? onlineId.text.trim() : accountId.text.trim();
        const started = Rovend.registerHost(trimmedHost, id, pin.text.trim(), consolePin.text.trim(),
                                            trimmedHost === "255.255.255.255", target, (message, ok, done) => {
            if (!done)
                log.add(message);
            else
                log.done = true;
        });
        if (started)
            log.start();
    }

    QQC.StackView.onActivating: {
        if (Rovend.settings.psnAccountId !== "")
            accountId.text = Rovend.settings.psnAccountId;
    }

    readonly property QtObject logPrompt: DialogView.LogPrompt {
        id: log
        title: qsTr("Register Console")
        onClosed: root.closeDialog()
    }

    Item {
        GridLayout {
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 30 }
            columns: 2
            rowSpacing: 10
            columnSpacing: 20

            QQC.Label {
                Layout.alignment: Qt.AlignRight
                text: qsTr("Host:")
            }
            C.TextField {
                id: hostInput
                objectName: "hostField"
                Layout.preferredWidth: 400
                firstInFocusChain: true
                text: dialog.host
                echoMode: Rovend.settings.streamerMode ? TextInput.Password : TextInput.Normal
            }

            QQC.Label {
                Layout.alignment: Qt.AlignRight
                visible: dialog.onlineIdShown
                text: qsTr("PSN Online-ID:")
            }
            C.TextField {
                id: onlineId
                objectName: "onlineIdField"
                Layout.preferredWidth: 400
                visible: dialog.onlineIdShown
                placeholderText: qsTr("username, case-sensitive")
                echoMode: Rovend.settings.streamerMode ? TextInput.Password : TextInput.Normal
            }

            QQC.Label {
                Layout.alignment: Qt.AlignRight
                visible: !dialog.onlineIdShown
                text: qsTr("PSN Account-ID:")
            }
            RowLayout {
                visible: !dialog.onlineIdShown
                Layout.preferredWidth: 400
                C.TextField {
                    id: accountId
                    objectName: "accountIdField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("base64")
                    echoMode: Rovend.settings.streamerMode ? TextInput.Password : TextInput.Normal
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.up: readOnly ? hostInput : null
                    KeyNavigation.right: readOnly && loginButton.visible ? loginButton : null
                    KeyNavigation.down: readOnly ? pin : null
                }
                C.Button {
                    id: loginButton
                    objectName: "loginButton"
                    visible: Rovend.settings.psnAccountId === "" && Rovend.psnSignInAvailable
                    text: qsTr("PSN Login")
                    onClicked: root.stackView.push(root.page("PSNLoginDialog"), { login: true, callback: (id) => { accountId.text = id; } })
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.left: accountId
                    KeyNavigation.right: lookupButton
                    KeyNavigation.up: hostInput
                    KeyNavigation.down: pin
                }
                C.Button {
                    id: lookupButton
                    objectName: "lookupButton"
                    visible: Rovend.settings.psnAccountId === "" && dialog.lookupAvailable
                    text: qsTr("Public Lookup")
                    onClicked: root.stackView.push(root.page("PSNLoginDialog"), { login: false, callback: (id) => { accountId.text = id; } })
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.left: loginButton
                    KeyNavigation.up: hostInput
                    KeyNavigation.down: pin
                }
            }

            // A build without the account's services says so where their buttons would be.
            Item {
                visible: noServices.visible
                Layout.preferredWidth: 1
            }
            QQC.Label {
                id: noServices
                objectName: "noPsnServices"
                Layout.preferredWidth: 400
                visible: !dialog.onlineIdShown && Rovend.settings.psnAccountId === "" && text !== ""
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: {
                    if (!Rovend.psnSignInAvailable && !dialog.lookupAvailable)
                        return qsTr("This build has no PSN sign-in or lookup service: enter the account ID (Base64) by hand.");
                    if (!Rovend.psnSignInAvailable)
                        return qsTr("This build has no PSN sign-in service.");
                    if (!dialog.lookupAvailable)
                        return qsTr("This build has no PSN lookup service.");
                    return "";
                }
            }

            QQC.Label {
                Layout.alignment: Qt.AlignRight
                text: qsTr("Remote Play PIN:")
            }
            C.TextField {
                id: pin
                objectName: "pinField"
                Layout.preferredWidth: 400
                echoMode: Rovend.settings.streamerMode ? TextInput.Password : TextInput.Normal
                validator: RegularExpressionValidator { regularExpression: /[0-9]{8}/ }
                KeyNavigation.priority: KeyNavigation.BeforeItem
                KeyNavigation.up: readOnly && !dialog.onlineIdShown ? accountId : null
            }

            QQC.Label {
                Layout.alignment: Qt.AlignRight
                text: qsTr("Console Pin [Optional]")
            }
            C.TextField {
                id: consolePin
                objectName: "consolePinField"
                Layout.preferredWidth: 400
                echoMode: Rovend.settings.streamerMode ? TextInput.Password : TextInput.Normal
                validator: RegularExpressionValidator { regularExpression: /^$|[0-9]{4}/ }
            }

            QQC.Label {
                Layout.alignment: Qt.AlignRight
                text: qsTr("Console:")
            }
            ColumnLayout {
                QQC.ButtonGroup { id: targets }
                C.RadioButton {
                    id: ps4Below7
                    objectName: "targetBelow7"
                    text: qsTr("PS4 Firmware < 7.0")
                    QQC.ButtonGroup.group: targets
                }
                C.RadioButton {
                    id: ps4Below8
                    objectName: "targetBelow8"
                    text: qsTr("PS4 Firmware >= 7.0, < 8.0")
                    QQC.ButtonGroup.group: targets
                }
                C.RadioButton {
                    id: ps4
                    objectName: "targetPs4"
                    text: qsTr("PS4 Firmware >= 8.0")
                    checked: !dialog.ps5
                    QQC.ButtonGroup.group: targets
                }
                C.RadioButton {
                    id: ps5Button
                    objectName: "targetPs5"
                    text: qsTr("PS5")
                    lastInFocusChain: true
                    checked: dialog.ps5
                    QQC.ButtonGroup.group: targets
                }
            }
        }
    }
}
