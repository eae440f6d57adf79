import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending
import ".."
import "../controls" as C

// The settings' General tab: what happens on disconnect and suspend, the Steam Deck, audio and video, the log
// folder, streamer mode and the stream menu shortcut.
TabArea {
    // The settings page it lies on (its choices, prompts and state).
    required property Item dialog

    objectName: "generalArea"
    contentHeight: general.implicitHeight

    // The tab's first control, focused when the tab is chosen.
    function firstControl() {
        return disconnectRow.control;
    }

    SettingColumn {
        id: general
        x: 20
        spacing: 10
        SettingRow {
            id: disconnectRow
            label: qsTr("Action On Disconnect:"); setting: "disconnectAction"; firstInFocusChain: true
            entries: [qsTr("Do Nothing"), qsTr("Enter Sleep Mode"), qsTr("Ask")]; defaultText: qsTr("(Ask)")
        }
        SettingRow {
            label: qsTr("Action On Suspend:"); setting: "suspendAction"
            entries: [qsTr("Do Nothing"), qsTr("Enter Sleep Mode")]; defaultText: qsTr("(Do Nothing)")
        }
        SettingRow {
            visible: Rovend.settings.steamDeckHaptics !== undefined
            label: qsTr("Steam Deck Haptics:"); kind: "check"; setting: "steamDeckHaptics"
            text: qsTr("True haptics for SteamDeck, better quality but noisier"); defaultText: qsTr("(Unchecked)")
        }
        SettingRow {
            visible: Rovend.settings.verticalDeck !== undefined
            label: qsTr("Steam Deck Vertical:"); kind: "check"; setting: "verticalDeck"
            text: qsTr("Use Steam Deck in vertical orientation (motion controls)"); defaultText: qsTr("(Unchecked)")
        }
        SettingRow {
            label: qsTr("Audio/Video:"); setting: "audioVideoDisabled"
            entries: [qsTr("Audio and Video Enabled"), qsTr("Audio Disabled"), qsTr("Video Disabled"),
                qsTr("Audio and Video Disabled")]
            defaultText: qsTr("(Audio and Video Enabled)")
        }
        SettingRow {
            label: qsTr("Log Directory:"); kind: "custom"; name: "logDirectoryRow"; setting: ""
            QQC.Label {
                objectName: "logDirectory"
                Layout.maximumWidth: 600
                text: Rovend.settings.logDirectory
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 10
                elide: Text.ElideNone
            }
            C.Button {
                objectName: "openLogDirectory"
                text: qsTr("Open")
                onClicked: dialog.openExternally("file://" + Rovend.settings.logDirectory)
            }
        }
        SettingRow {
            id: streamerRow
            label: qsTr("Streamer Mode (Hides Info)"); kind: "check"; setting: "streamerMode"
            defaultText: qsTr("(Unchecked)")
        }
        SettingRow {
            label: qsTr("Stream Menu Shortcut Enabled"); kind: "custom"; name: "streamMenuEnabledRow"; setting: ""
            defaultText: qsTr("(Checked)")
            C.CheckBox {
                id: streamMenuCheck
                objectName: "streamMenuEnabled"
                checked: Rovend.settings.streamMenuEnabled
                onToggled: {
                    Rovend.settings.streamMenuEnabled = !Rovend.settings.streamMenuEnabled;
                    checked = Qt.binding(() => Rovend.settings.streamMenuEnabled);
                }
                KeyNavigation.priority: KeyNavigation.BeforeItem
                KeyNavigation.up: streamerRow.control
                KeyNavigation.down: menuCombo.visible ? menu1 : streamMenuCheck
            }
        }
        SettingRow {
            id: menuCombo
            objectName: "streamMenuCombo"
            visible: Rovend.settings.streamMenuEnabled
            label: qsTr("Stream Menu Combo:"); kind: "custom"; name: "streamMenuComboRow"; setting: ""
            defaultText: qsTr("(L1+R1+L3+R3)")
            ButtonChoice {
                id: menu1; objectName: "streamMenuShortcut1"; setting: "streamMenuShortcut1"
                KeyNavigation.right: menu2; KeyNavigation.up: streamMenuCheck; KeyNavigation.down: menu1
            }
            ButtonChoice {
                id: menu2; objectName: "streamMenuShortcut2"; setting: "streamMenuShortcut2"
                KeyNavigation.left: menu1; KeyNavigation.right: menu3; KeyNavigation.up: streamMenuCheck
                KeyNavigation.down: menu2
            }
            ButtonChoice {
                id: menu3; objectName: "streamMenuShortcut3"; setting: "streamMenuShortcut3"
                KeyNavigation.left: menu2; KeyNavigation.right: menu4; KeyNavigation.up: streamMenuCheck
                KeyNavigation.down: menu3
            }
            ButtonChoice {
                id: menu4; objectName: "streamMenuShortcut4"; setting: "streamMenuShortcut4"
                lastInFocusChain: true
                KeyNavigation.left: menu3; KeyNavigation.up: streamMenuCheck; KeyNavigation.down: menu4
            }
        }
    }
}
