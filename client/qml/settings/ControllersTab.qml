import QtQuick
import QtQuick.Layouts
import org.mervale.rovending
import ".."
import "../controls" as C

// The settings' Controllers tab: the controller mapping, background events, the d-pad touchpad, buttons by position and
// haptics.
TabArea {
    // The settings page it lies on (its choices, prompts and state).
    required property Item dialog

    objectName: "controllersArea"
    contentHeight: controllers.implicitHeight

    // The tab's first control, focused when the tab is chosen.
    function firstControl() {
        return changeMappingButton;
    }

    // Focuses the mapping button (the controller capture goes on to the mapping editor).
    function focusChangeMapping() {
        changeMappingButton.forceActiveFocus(Qt.TabFocusReason);
    }

    SettingColumn {
        id: controllers
        x: 20
        spacing: 10
        C.Button {
            id: changeMappingButton
            objectName: "changeControllerMapping"
            Layout.leftMargin: controllers.labelColumn + 10
            firstInFocusChain: true
            text: qsTr("Change Controller Mapping")
            onClicked: dialog.controllerCapturePrompt.start(false, changeMappingButton)
        }
        C.Button {
            id: resetMappingButton
            objectName: "resetControllerMapping"
            Layout.leftMargin: controllers.labelColumn + 10
            text: qsTr("Reset Controller Mapping")
            onClicked: dialog.controllerCapturePrompt.start(true, resetMappingButton)
        }
        SettingRow {
            label: qsTr("Background Controller Events:"); kind: "check"; setting: "allowJoystickBackgroundEvents"
            text: qsTr("Process controller input when application is in background"); defaultText: qsTr("(Checked)")
        }
        SettingRow {
            id: dpadRow
            label: qsTr("Dpad Touchpad Emulation"); kind: "check"; setting: "dpadTouchEnabled"
            defaultText: qsTr("(Checked)")
        }
        SettingRow {
            id: incrementRow
            visible: Rovend.settings.dpadTouchEnabled
            label: qsTr("Dpad Touch Increment:"); kind: "slider"; setting: "dpadTouchIncrement"
            from: 1; to: 1079; stepSize: 1; format: (value) => qsTr("%1 mm").arg(Math.round(value) / 100)
            defaultText: qsTr("(0.3 mm)")
        }
        SettingRow {
            id: dpadCombo
            objectName: "dpadTouchCombo"
            visible: Rovend.settings.dpadTouchEnabled
            label: qsTr("Dpad Regular/Touch Combo:"); kind: "custom"; name: "dpadTouchComboRow"; setting: ""
            defaultText: qsTr("(L1+R1+dpad Up)")
            ButtonChoice {
                id: dpad1; objectName: "dpadTouchShortcut1"; setting: "dpadTouchShortcut1"
                KeyNavigation.right: dpad2; KeyNavigation.up: incrementRow.control
                KeyNavigation.down: byPositionRow.control
            }
            ButtonChoice {
                id: dpad2; objectName: "dpadTouchShortcut2"; setting: "dpadTouchShortcut2"
                KeyNavigation.left: dpad1; KeyNavigation.right: dpad3; KeyNavigation.up: incrementRow.control
                KeyNavigation.down: byPositionRow.control
            }
            ButtonChoice {
                id: dpad3; objectName: "dpadTouchShortcut3"; setting: "dpadTouchShortcut3"
                KeyNavigation.left: dpad2; KeyNavigation.right: dpad4; KeyNavigation.up: incrementRow.control
                KeyNavigation.down: byPositionRow.control
            }
            ButtonChoice {
                id: dpad4; objectName: "dpadTouchShortcut4"; setting: "dpadTouchShortcut4"
                KeyNavigation.left: dpad3; KeyNavigation.up: incrementRow.control
                KeyNavigation.down: byPositionRow.control
            }
        }
        SettingRow {
            id: byPositionRow
            label: qsTr("Buttons By Position:"); kind: "check"; setting: "buttonsByPosition"
            text: qsTr("Use buttons by position instead of by label"); defaultText: qsTr("(Unchecked)")
        }
        SettingRow {
            label: qsTr("Rumble Haptics:"); setting: "rumbleHapticsIntensity"
            entries: [qsTr("Off"), qsTr("Very Weak"), qsTr("Weak"), qsTr("Normal"), qsTr("Strong"), qsTr("Very Strong")]
            defaultText: qsTr("(Normal)")
        }
        SettingRow {
            label: qsTr("True Haptics Intensity:"); kind: "slider"; setting: "hapticOverride"
            from: 0; to: 2; stepSize: 0.1; decimals: 1; lastInFocusChain: true
            format: (value) => value > 0.99 && value < 1.01 ? qsTr("console setting")
                                                           : Math.round(value * 100) + qsTr(" % console setting")
            defaultText: qsTr("(console setting)")
        }
    }
}
