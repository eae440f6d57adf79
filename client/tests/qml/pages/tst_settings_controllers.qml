import QtQuick
import QtTest
import org.mervale.rovending

// The settings page's Controllers tab (client/qml/settings/ControllersTab.qml).
SettingsCase {
    name: "SettingsControllersTab"

    // The tab's plain controls: what each does, what it stores, the default it shows.
    function test_controls_data() {
        return [
            { tag: "background events", tab: 6, name: "allowJoystickBackgroundEvents", act: "toggle", setting: "allowJoystickBackgroundEvents", value: false, dflt: "(Checked)" },
            { tag: "dpad touch", tab: 6, name: "dpadTouchEnabled", act: "toggle", setting: "dpadTouchEnabled", value: true, dflt: "(Checked)" },
            { tag: "dpad increment", tab: 6, name: "dpadTouchIncrement", act: "move", arg: 250, setting: "dpadTouchIncrement", value: 250, dflt: "(0.3 mm)", shown: "2.5 mm",
              setup: () => { Rovend.settings.dpadTouchEnabled = true; } },
            { tag: "dpad combo", tab: 6, name: "dpadTouchShortcut4", act: "choose", arg: 8, setting: "dpadTouchShortcut4", value: 8,
              setup: () => { Rovend.settings.dpadTouchEnabled = true; } },
            { tag: "by position", tab: 6, name: "buttonsByPosition", act: "toggle", setting: "buttonsByPosition", value: true, dflt: "(Unchecked)" },
            { tag: "rumble", tab: 6, name: "rumbleHapticsIntensity", act: "choose", arg: 5, setting: "rumbleHapticsIntensity", value: 5, dflt: "(Normal)" },
            { tag: "haptics console", tab: 6, name: "hapticOverride", act: "move", arg: 1.0, setting: "hapticOverride", value: 1.0, dflt: "(console setting)", shown: "console setting",
              setup: () => { Rovend.settings.hapticOverride = 0.5; } },
            { tag: "haptics scaled", tab: 6, name: "hapticOverride", act: "move", arg: 1.5, setting: "hapticOverride", value: 1.5, dflt: "(console setting)", shown: "150 % console setting" },
        ];
    }
    function test_controls(data) {
        checkControl(data);
    }

    // Rows shown only under a condition, and the focus chain skipping them while hidden.
    function test_conditionalRows_data() {
        return [
            { tag: "dpad rows", tab: 6, names: ["dpadTouchIncrement", "dpadTouchShortcut1"], setting: "dpadTouchEnabled", on: true, off: false,
              before: "dpadTouchEnabled", after: "buttonsByPosition" },
        ];
    }
    function test_conditionalRows(data) {
        checkConditionalRows(data);
    }

    // Every default shown starts at the same x (a grid of three columns).
    function test_defaultsStandInOneColumn_data() {
        return [
            { tag: "controllers", tab: 6, custom: "dpadTouchComboRowDefault", setup: () => { Rovend.settings.dpadTouchEnabled = true; } },
        ];
    }
    function test_defaultsStandInOneColumn(data) {
        checkDefaultsInOneColumn(data);
    }

    function test_controllerCapture_data() {
        return [
            { tag: "change mapping", reset: false, defaultMapping: false, resets: 0, quits: 0, editor: 1, focus: "changeControllerMapping" },
            { tag: "reset a changed mapping", reset: true, defaultMapping: false, resets: 1, quits: 0, editor: 0, focus: "resetControllerMapping" },
            { tag: "reset the default mapping", reset: true, defaultMapping: true, resets: 0, quits: 1, editor: 0, focus: "resetControllerMapping" },
        ];
    }

    function test_controllerCapture(data) {
        const root = makeRoot(() => { Rovend.controllerMappingDefaultMapping = data.defaultMapping; });
        const page = openSettings(root, 6);
        page.controllerCaptureDelay = 1;
        const opener = control(page, data.reset ? "resetControllerMapping" : "changeControllerMapping");
        opener.forceActiveFocus();
        opener.clicked();
        tryVerify(() => page.controllerCapturePrompt.opened, 30000);
        compare(page.controllerCapturePrompt.title, "Controller Capture");
        compare(Rovend.callsNamed("beginControllerMapping")[0].args, [data.reset]);
        Rovend.controllerMappingInProgress = true;
        tryVerify(() => !page.controllerCapturePrompt.visible, 30000);
        compare(Rovend.callsNamed("controllerMappingReset").length, data.resets);
        compare(Rovend.callsNamed("controllerMappingQuit").length, data.quits);
        tryVerify(() => root.stackView.depth === 2 + data.editor && !root.stackView.busy, 30000, "the mapping editor is pushed");
        if (data.editor === 0)
            compare(focused().objectName, data.focus);
        verify(page.quitControllerMapping, "set again for the next time");
    }

    function test_controllerCaptureClosedBeforeAPressQuits() {
        const root = makeRoot();
        const page = openSettings(root, 6);
        const opener = control(page, "changeControllerMapping");
        opener.clicked();
        tryVerify(() => page.controllerCapturePrompt.opened, 30000);
        page.controllerCapturePrompt.close();
        tryVerify(() => !page.controllerCapturePrompt.visible, 30000);
        compare(Rovend.callsNamed("controllerMappingQuit").length, 1);
        tryVerify(() => focused() === opener, 30000);
    }

    function test_steamManagedController() {
        const root = makeRoot();
        const page = openSettings(root, 6);
        const opener = control(page, "resetControllerMapping");
        opener.forceActiveFocus();
        opener.clicked();
        tryVerify(() => page.controllerCapturePrompt.opened, 30000);
        Rovend.controllerMappingSteamControllerSelected();
        tryVerify(() => !page.controllerCapturePrompt.visible && page.steamControllerPrompt.opened, 30000);
        compare(Rovend.callsNamed("controllerMappingQuit").length, 0, "the capture closes without quitting");
        compare(page.steamControllerPrompt.title, "Controller Managed by Steam");
        keyClick(Qt.Key_Return);
        tryVerify(() => !page.steamControllerPrompt.visible, 30000);
        tryVerify(() => focused() === opener, 30000);
    }

    function test_controllersTabKeys() {
        const root = makeRoot(() => { Rovend.settings.dpadTouchEnabled = true; });
        const page = openSettings(root, 6);
        control(page, "dpadTouchEnabled").forceActiveFocus();
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "dpadTouchIncrement");
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "dpadTouchShortcut1");
        keyClick(Qt.Key_Right);
        compare(focused().objectName, "dpadTouchShortcut2");
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "buttonsByPosition");
    }
}
