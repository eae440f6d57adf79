import QtQuick
import QtQuick.Layouts
import org.mervale.rovending
import ".."
import "../controls" as C

// The settings' Remote tab: the PSN sign-in and internet play.
TabArea {
    // The settings page it lies on (its choices, prompts and state).
    required property Item dialog

    objectName: "remoteArea"
    contentHeight: remote.implicitHeight + 30

    // The tab's first control, focused when the tab is chosen.
    function firstControl() {
        // The first shown of the two sign-in buttons and the three hole-punching controls.
        return dialog.signedIn ? clearTokenButton : loginButton;
    }

    SettingColumn {
        id: remote
        x: 20
        y: 30
        spacing: 20
        C.Button {
            id: loginButton
            objectName: "loginToPsn"
            Layout.leftMargin: remote.labelColumn + 10
            visible: !dialog.signedIn
            enabled: Rovend.psnSignInAvailable
            firstInFocusChain: true
            text: Rovend.psnSignInAvailable ? qsTr("Login to PSN") : qsTr("This build has no PSN sign-in service")
            onClicked: root.showPSNTokenDialog(false)
        }
        C.Button {
            id: clearTokenButton
            objectName: "clearPsnToken"
            Layout.leftMargin: remote.labelColumn + 10
            visible: dialog.signedIn
            firstInFocusChain: !loginButton.visible
            padding: 20
            text: qsTr("Clear PSN Token")
            onClicked: {
                Rovend.settings.psnRefreshToken = "";
                Rovend.settings.psnAuthToken = "";
                Rovend.settings.psnAuthTokenExpiry = "";
                Rovend.settings.psnAccountId = "";
                loginButton.forceActiveFocus(Qt.TabFocusReason);
            }
        }
        SettingRow {
            id: portGuessRow
            label: qsTr("Hole Punching Port Guessing:"); kind: "check"; setting: "portGuessingEnabled"
            text: qsTr("Force STUN port guessing"); defaultText: qsTr("(Unchecked)")
        }
        SettingRow {
            id: guessCountRow
            label: qsTr("Port Guess Count:"); kind: "slider"; setting: "portGuessCount"
            from: 0; to: 75; stepSize: 1; format: (value) => Math.round(value) + qsTr(" guesses")
            defaultText: qsTr("(75)")
        }
        SettingRow {
            id: socketCountRow
            label: qsTr("Port Guess Socket Count:"); kind: "slider"; setting: "portGuessSocketCount"
            from: 0; to: 500; stepSize: 1; format: (value) => Math.round(value) + qsTr(" sockets")
            defaultText: qsTr("(250)"); lastInFocusChain: true
        }
    }
}
