import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending
import "../controls" as C

// The settings' Config tab: the profiles, settings export and import, the about prompt and the logs.
TabArea {
    // The settings page it lies on (its choices, prompts and state).
    required property Item dialog

    objectName: "configArea"
    contentHeight: config.implicitHeight + 30

    // The tab's first control, focused when the tab is chosen.
    function firstControl() {
        return manageProfilesButton;
    }

    // Focuses the about button (the about prompt closed).
    function focusAboutButton() {
        aboutButton.forceActiveFocus(Qt.TabFocusReason);
    }

    ColumnLayout {
        id: config
        width: parent.width
        y: 30
        spacing: 20
        QQC.Label {
            objectName: "currentProfile"
            Layout.alignment: Qt.AlignHCenter
            textFormat: Text.PlainText
            text: qsTr("Current Profile: ") + (Rovend.settings.currentProfile !== "" ? Rovend.settings.currentProfile : "default")
        }
        C.Button {
            id: manageProfilesButton
            objectName: "manageProfiles"
            Layout.alignment: Qt.AlignHCenter
            firstInFocusChain: true
            text: qsTr("Manage Profiles")
            onClicked: root.showProfileDialog()
        }
        C.Button {
            objectName: "exportSettings"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Export settings to file")
            onClicked: Rovend.settings.exportSettings()
        }
        C.Button {
            objectName: "importSettings"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Import settings from file")
            onClicked: Rovend.settings.importSettings()
        }
        C.Button {
            id: aboutButton
            objectName: "about"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("About %1-ng").arg(Qt.application.name)
            onClicked: dialog.aboutPrompt.open()
        }
        C.CheckBox {
            objectName: "logSanitize"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Sanitize Logs (checked)")
            checked: Rovend.settings.logSanitize
            onToggled: {
                Rovend.settings.logSanitize = checked;
                checked = Qt.binding(() => Rovend.settings.logSanitize);
            }
        }
        C.CheckBox {
            objectName: "logVerbose"
            Layout.alignment: Qt.AlignHCenter
            lastInFocusChain: true
            text: qsTr("Verbose Logging (unchecked)")
            checked: Rovend.settings.logVerbose
            onToggled: {
                Rovend.settings.logVerbose = checked;
                checked = Qt.binding(() => Rovend.settings.logVerbose);
            }
        }
    }
}
