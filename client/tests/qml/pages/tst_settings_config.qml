import QtQuick
import QtTest
import org.mervale.rovending

// The settings page's Config tab (client/qml/settings/ConfigTab.qml).
SettingsCase {
    name: "SettingsConfigTab"

    // The tab's plain controls: what each does, what it stores, the default it shows.
    function test_controls_data() {
        return [
            { tag: "sanitize", tab: 8, name: "logSanitize", act: "toggle", setting: "logSanitize", value: false },
            { tag: "verbose", tab: 8, name: "logVerbose", act: "toggle", setting: "logVerbose", value: true },
        ];
    }
    function test_controls(data) {
        checkControl(data);
    }

    function test_configTab() {
        const root = makeRoot();
        const page = openSettings(root, 8);
        compare(control(page, "currentProfile").text, "Current Profile: default");
        Rovend.settings.currentProfile = "p2";
        compare(control(page, "currentProfile").text, "Current Profile: p2");
        control(page, "exportSettings").clicked();
        control(page, "importSettings").clicked();
        compare(Rovend.settings.calls.map(c => c.name), ["exportSettings", "importSettings"]);
        const about = control(page, "about");
        compare(about.text, "About " + Qt.application.name + "-ng");
        about.forceActiveFocus();
        about.clicked();
        tryVerify(() => page.aboutPrompt.opened, 30000);
        keyClick(Qt.Key_Escape);
        tryVerify(() => !page.aboutPrompt.visible, 30000);
        tryVerify(() => focused() === about, 30000);
        verify(root.stackView.depth === 2, "Escape closed only the prompt");
        control(page, "manageProfiles").clicked();
        tryVerify(() => root.stackView.depth === 3 && !root.stackView.busy, 30000);
        compare(root.stackView.currentItem.objectName, "profileDialog");
    }
}
