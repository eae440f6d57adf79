import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending
import "controls" as C

// Adds this program to the user's Steam library (or updates its entry), optionally started with a profile. The log of
// the work shows in a prompt; after a success a second prompt asks the user to restart Steam.
DialogView {
    id: dialog
    property bool fromReminder: false
    property bool opening: false
    property bool succeeded: false
    property string steamBasePath: ""
    readonly property alias nameField: nameInput
    readonly property alias optionsField: optionsInput
    readonly property alias restartPrompt: restart
    readonly property QtObject logPrompt: DialogView.LogPrompt {
        id: log
        title: qsTr("Create non-Steam game")
        onClosed: {
            if (dialog.succeeded)
                restart.open();
        }
    }

    title: qsTr("Create Non-Steam Game")
    buttonText: qsTr("Create")
    buttonEnabled: nameInput.text.trim() !== "" && !opening

    // Leaves the page; opened from the first-start reminder, the internet offer may follow.
    function close() {
        root.closeDialog();
        if (fromReminder && Rovend.settings.remotePlayAsk)
            root.offerRemotePlay();
    }

    onAccepted: {
        opening = true;
        succeeded = false;
        log.start();
        Rovend.createSteamShortcut(nameInput.text.trim(), optionsInput.text.trim(), (message, ok, done) => {
            log.add(message);
            if (done) {
                // Only the closing message tells whether the entry was made: a failure after progress lines is
                // still a failure, and the first-start offer stays.
                dialog.succeeded = ok;
                if (ok)
                    Rovend.settings.addSteamShortcutAsk = false;
                log.done = true;
                dialog.opening = false;
            }
        }, steamBasePath);
    }

    Item {
        GridLayout {
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 30 }
            columns: 2
            rowSpacing: 40
            columnSpacing: 20

            QQC.Label {
                Layout.alignment: Qt.AlignRight
                text: qsTr("Steam Game Name")
            }
            C.TextField {
                id: nameInput
                objectName: "steamName"
                Layout.preferredWidth: 400
                firstInFocusChain: true
                text: Rovend.settings.currentProfile !== "" ? "rovend-ng " + Rovend.settings.currentProfile : "rovend-ng"
            }

            QQC.Label {
                Layout.alignment: Qt.AlignRight
                text: qsTr("Launch Options [Optional]")
            }
            C.TextField {
                id: optionsInput
                objectName: "steamOptions"
                Layout.preferredWidth: 400
                text: Rovend.settings.currentProfile !== "" ? "--profile=" + Rovend.settings.currentProfile : ""
            }

            QQC.Label {
                Layout.alignment: Qt.AlignRight
                text: qsTr("Custom Steam Base Path (Optional)")
            }
            QQC.Label {
                objectName: "steamBasePath"
                Layout.preferredWidth: 400
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                text: dialog.steamBasePath
            }

            Item { Layout.preferredHeight: 1 }
            C.Button {
                objectName: "chooseSteamBasePath"
                lastInFocusChain: true
                text: qsTr("Choose new steam base path")
                onClicked: dialog.steamBasePath = Rovend.settings.chooseSteamBasePath()
            }
        }
    }

    QQC.Dialog {
        id: restart
        parent: QQC.Overlay.overlay
        x: Math.round((parent.width - width) / 2)
        y: Math.round((parent.height - height) / 2)
        modal: true
        closePolicy: QQC.Popup.NoAutoClose
        title: qsTr("Please Restart Steam")
        header: QQC.Label {
            text: restart.title
            horizontalAlignment: Text.AlignHCenter
            font { bold: true; pixelSize: 24 }
            topPadding: 20
        }
        onOpened: restartText.forceActiveFocus(Qt.TabFocusReason)
        onClosed: dialog.close()
        ColumnLayout {
            spacing: 20
            QQC.Label {
                id: restartText
                objectName: "restartText"
                Layout.alignment: Qt.AlignHCenter
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: "In order for " + nameInput.text.trim() + " to appear in Steam,\nSteam must be restarted!"
                Keys.onReturnPressed: restart.close()
                Keys.onEscapePressed: restart.close()
            }
            QQC.Button {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Close")
                focusPolicy: Qt.NoFocus
                onClicked: restart.close()
            }
        }
    }
}
