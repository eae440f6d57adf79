import QtQuick
import QtTest
import org.mervale.rovending

// The settings page's Remote tab (client/qml/settings/RemoteTab.qml).
SettingsCase {
    name: "SettingsRemoteTab"

    // The tab's plain controls: what each does, what it stores, the default it shows.
    function test_controls_data() {
        return [
            { tag: "port guessing", tab: 7, name: "portGuessingEnabled", act: "toggle", setting: "portGuessingEnabled", value: true, dflt: "(Unchecked)" },
            { tag: "guess count", tab: 7, name: "portGuessCount", act: "move", arg: 20, setting: "portGuessCount", value: 20, dflt: "(75)", shown: "20 guesses" },
            { tag: "socket count", tab: 7, name: "portGuessSocketCount", act: "move", arg: 300, setting: "portGuessSocketCount", value: 300, dflt: "(250)", shown: "300 sockets" },
        ];
    }
    function test_controls(data) {
        checkControl(data);
    }

    // Every default shown starts at the same x (a grid of three columns).
    function test_defaultsStandInOneColumn_data() {
        return [
            { tag: "remote", tab: 7, custom: "portGuessCountDefault" },
        ];
    }
    function test_defaultsStandInOneColumn(data) {
        checkDefaultsInOneColumn(data);
    }

    // Four credentials sign the user in; three do not.
    function test_remoteTabSignIn_data() {
        return [
            { tag: "four", creds: ["r", "a", "e", "id"], clear: true },
            { tag: "no refresh token", creds: ["", "a", "e", "id"], clear: false },
            { tag: "no account id", creds: ["r", "a", "e", ""], clear: false },
            { tag: "none", creds: ["", "", "", ""], clear: false },
        ];
    }

    function test_remoteTabSignIn(data) {
        const root = makeRoot(() => {
            Rovend.settings.psnRefreshToken = data.creds[0];
            Rovend.settings.psnAuthToken = data.creds[1];
            Rovend.settings.psnAuthTokenExpiry = data.creds[2];
            Rovend.settings.psnAccountId = data.creds[3];
        });
        const page = openSettings(root, 7);
        compare(control(page, "clearPsnToken").visible, data.clear);
        compare(control(page, "loginToPsn").visible, !data.clear);
        tryVerify(() => focused() && focused().objectName === (data.clear ? "clearPsnToken" : "loginToPsn"), 30000);
        if (!data.clear) {
            control(page, "loginToPsn").clicked();
            tryVerify(() => root.stackView.depth === 3 && !root.stackView.busy, 30000);
            compare(root.stackView.currentItem.expired, false);
            return;
        }
        keyClick(Qt.Key_Return);
        compare([Rovend.settings.psnRefreshToken, Rovend.settings.psnAuthToken, Rovend.settings.psnAuthTokenExpiry,
                 Rovend.settings.psnAccountId], ["", "", "", ""]);
        tryVerify(() => focused() && focused().objectName === "loginToPsn", 30000);
    }
}
