import QtQuick
import QtTest
import org.mervale.rovending

// The settings page's General tab (client/qml/settings/GeneralTab.qml).
SettingsCase {
    name: "SettingsGeneralTab"

    // The tab's plain controls: what each does, what it stores, the default it shows.
    function test_controls_data() {
        return [
            { tag: "disconnect action", tab: 0, name: "disconnectAction", act: "choose", arg: 1, setting: "disconnectAction", value: 1, dflt: "(Ask)" },
            { tag: "suspend action", tab: 0, name: "suspendAction", act: "choose", arg: 1, setting: "suspendAction", value: 1, dflt: "(Do Nothing)" },
            { tag: "deck haptics", tab: 0, name: "steamDeckHaptics", act: "toggle", setting: "steamDeckHaptics", value: true, dflt: "(Unchecked)" },
            { tag: "deck vertical", tab: 0, name: "verticalDeck", act: "toggle", setting: "verticalDeck", value: true, dflt: "(Unchecked)" },
            { tag: "audio video", tab: 0, name: "audioVideoDisabled", act: "choose", arg: 3, setting: "audioVideoDisabled", value: 3, dflt: "(Audio and Video Enabled)" },
            { tag: "streamer mode", tab: 0, name: "streamerMode", act: "toggle", setting: "streamerMode", value: true, dflt: "(Unchecked)" },
            { tag: "menu shortcut enabled", tab: 0, name: "streamMenuEnabled", act: "toggle", setting: "streamMenuEnabled", value: false },
            { tag: "menu combo", tab: 0, name: "streamMenuShortcut3", act: "choose", arg: 16, setting: "streamMenuShortcut3", value: 16 },
        ];
    }
    function test_controls(data) {
        checkControl(data);
    }

    // Rows shown only under a condition, and the focus chain skipping them while hidden.
    function test_conditionalRows_data() {
        return [
            { tag: "menu combo", tab: 0, names: ["streamMenuShortcut1", "streamMenuShortcut4"], setting: "streamMenuEnabled", on: true, off: false },
        ];
    }
    function test_conditionalRows(data) {
        checkConditionalRows(data);
    }

    // Every default shown starts at the same x (a grid of three columns).
    function test_defaultsStandInOneColumn_data() {
        return [
            { tag: "general", tab: 0, custom: "streamMenuComboRowDefault" },
        ];
    }
    function test_defaultsStandInOneColumn(data) {
        checkDefaultsInOneColumn(data);
    }

    function test_menuComboKeys() {
        const root = makeRoot();
        const page = openSettings(root, 0);
        const check = control(page, "streamMenuEnabled");
        check.forceActiveFocus();
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "streamMenuShortcut1");
        keyClick(Qt.Key_Right);
        keyClick(Qt.Key_Right);
        compare(focused().objectName, "streamMenuShortcut3");
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "streamMenuShortcut3", "Down stays");
        keyClick(Qt.Key_Left);
        compare(focused().objectName, "streamMenuShortcut2");
        keyClick(Qt.Key_Up);
        compare(focused().objectName, "streamMenuEnabled");
        keyClick(Qt.Key_Up);
        compare(focused().objectName, "streamerMode");
        Rovend.settings.streamMenuEnabled = false;
        check.forceActiveFocus();
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "streamMenuEnabled", "Down stays while the combination is hidden");
    }

    function test_logDirectoryOpensTheProgramsFolder() {
        const root = makeRoot();
        const page = openSettings(root, 0);
        const opened = [];
        page.openExternally = (url) => opened.push(url);
        compare(control(page, "logDirectory").text, "/tmp/rovend test/log");
        control(page, "openLogDirectory").clicked();
        compare(opened, ["file:///tmp/rovend test/log"]);
    }
}
