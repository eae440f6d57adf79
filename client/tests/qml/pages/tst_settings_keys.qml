import QtQuick
import QtTest
import org.mervale.rovending

// The settings page's Keys tab (client/qml/settings/KeysTab.qml).
SettingsCase {
    name: "SettingsKeysTab"

    // The tab's plain controls: what each does, what it stores, the default it shows.
    function test_controls_data() {
        return [
            { tag: "keyboard", tab: 5, name: "keyboardEnabled", act: "toggle", setting: "keyboardEnabled", value: false },
            { tag: "mouse touch", tab: 5, name: "mouseTouchEnabled", act: "toggle", setting: "mouseTouchEnabled", value: false },
        ];
    }
    function test_controls(data) {
        checkControl(data);
    }

    // The key grid: Left and Right within a line of three, Up and Down three cells, the key taken when let go.
    function test_keyGridAndCapture() {
        const root = makeRoot();
        const page = openSettings(root, 5);
        tryVerify(() => focused() && focused().objectName === "resetAllKeys", 30000);
        keyClick(Qt.Key_Left);
        compare(focused().objectName, "resetAllKeys", "not past the first cell");
        keyClick(Qt.Key_Right);
        compare(focused().objectName, "keyboardEnabled");
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "keyMoon", "Down from the first line moves three cells");
        keyClick(Qt.Key_Right);
        compare(focused().objectName, "keyBox");
        keyClick(Qt.Key_Right);
        compare(focused().objectName, "keyBox", "Right stays within its line");
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "keyDpad Right");
        keyClick(Qt.Key_Up);
        keyClick(Qt.Key_Up);
        compare(focused().objectName, "mouseTouchEnabled");

        const button = control(page, "keyPyramid");
        button.forceActiveFocus();
        button.clicked();
        tryVerify(() => page.keyCapturePrompt.opened, 30000);
        compare(page.keyCapturePrompt.title, "Key Capture");
        keyPress(Qt.Key_F5);
        compare(Rovend.settings.callsNamed("changeControllerKey").length, 0, "nothing is taken while the key is held");
        verify(page.keyCapturePrompt.visible);
        keyRelease(Qt.Key_F5);
        compare(Rovend.settings.callsNamed("changeControllerKey")[0].args, [0x8, Qt.Key_F5]);
        compare(button.text, "Key " + Qt.Key_F5);
        tryVerify(() => !page.keyCapturePrompt.visible, 30000);
        tryVerify(() => focused() === button, 30000, "focus goes back to the key button");

        control(page, "resetAllKeys").clicked();
        compare(Rovend.settings.callsNamed("clearKeyMapping").length, 1);
    }
}
