import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending
import "controls" as C

// Switches to, creates or deletes a settings profile. The active profile is never offered for deletion.
DialogView {
    id: dialog
    objectName: "profileDialog"

    readonly property string chosen: profileBox.currentIndex >= 0 ? Rovend.settings.profiles[profileBox.currentIndex] || "" : ""
    readonly property string active: Rovend.settings.currentProfile
    readonly property bool creating: chosen === "create new profile"
    readonly property bool deletable: chosen !== "default" && !creating && chosen !== active
    readonly property bool deleting: deletable && deleteBox.checked
    readonly property alias profileBox: profileBox
    readonly property alias nameField: nameField
    readonly property alias deleteBox: deleteBox

    buttonText: deleting ? qsTr("Delete Profile") : creating ? qsTr("Create Profile") : qsTr("Switch Profile")
    buttonEnabled: deleting ? true
                 : creating ? nameField.text.trim() !== ""
                 : !((chosen === "default" && active === "") || chosen === active)

    onAccepted: {
        if (deleting)
            Rovend.settings.deleteProfile(chosen);
        else if (creating)
            Rovend.settings.currentProfile = nameField.text.trim();
        else
            Rovend.settings.currentProfile = chosen === "default" ? "" : chosen;
        root.closeDialog();
    }

    Item {
        GridLayout {
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 50 }
            columns: 2
            rowSpacing: 20
            columnSpacing: 20

            QQC.Label {
                Layout.alignment: Qt.AlignRight
                text: qsTr("User Profile:")
            }
            C.ComboBox {
                id: profileBox
                objectName: "profileBox"
                firstInFocusChain: true
                lastInFocusChain: dialog.chosen === "default" || dialog.chosen === dialog.active
                model: Rovend.settings.profiles
                Component.onCompleted: {
                    const at = dialog.active === "" ? 0 : Rovend.settings.profiles.indexOf(dialog.active);
                    currentIndex = Math.max(0, at);
                }
            }

            QQC.Label {
                Layout.alignment: Qt.AlignRight
                visible: dialog.creating
                text: qsTr("New Profile Name")
            }
            C.TextField {
                id: nameField
                objectName: "profileName"
                Layout.preferredWidth: 300
                visible: dialog.creating
                lastInFocusChain: true
            }

            QQC.Label {
                Layout.alignment: Qt.AlignRight
                visible: dialog.deletable
                text: qsTr("Delete selected profile")
            }
            C.CheckBox {
                id: deleteBox
                objectName: "deleteProfile"
                visible: dialog.deletable
                lastInFocusChain: true
            }
        }
    }
}
