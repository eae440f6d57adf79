import QtQuick
import QtTest
import org.mervale.rovending

// The settings page: its frame (tabs, focus, scrolling) and one table per tab of controls, the setting each writes,
// the default shown and when each is shown.
TestCase {
    id: testCase
    name: "SettingsPage"
    width: 1600
    height: 900
    when: windowShown
    visible: true

    property Component mainComponent: Qt.createComponent("qrc:/Main.qml")
    property int quits: 0

    function makeRoot(setup) {
        Rovend.reset();
        if (setup)
            setup();
        const root = createTemporaryObject(mainComponent, testCase);
        verify(root, mainComponent.errorString());
        tryVerify(() => root.stackView.currentItem !== null && !root.stackView.busy, 5000);
        return root;
    }
    function openSettings(root, tab) {
        testCase.quits = 0;
        root.quitProgram = () => { testCase.quits += 1; };
        root.showSettingsDialog();
        tryVerify(() => root.stackView.depth === 2 && !root.stackView.busy, 5000);
        const page = root.stackView.currentItem;
        compare(page.title, "Settings");
        if (tab !== undefined)
            page.tabBar.currentIndex = tab;
        return page;
    }
    function control(page, name) {
        const item = findChild(page, name);
        verify(item, "control " + name);
        return item;
    }
    function defaultShown(page, name) {
        const label = findChild(page, name + "Default");
        return label ? label.text : "";
    }
    function choose(box, index) {
        box.activated(index);
    }
    function focused() {
        return testCase.Window.activeFocusItem;
    }

    // The frame: tab order, PageUp and PageDown, the first control focused on each tab.
    function test_tabsAndTheirFirstControls() {
        const root = makeRoot();
        const page = openSettings(root);
        compare(page.tabBar.count, 9);
        const names = [];
        for (let i = 0; i < 9; ++i)
            names.push(page.tabBar.itemAt(i).text);
        compare(names, ["General", "Video", "Stream", "Audio/Wifi", "Consoles", "Keys", "Controllers", "Remote", "Config"]);
        compare(page.buttonVisible, false);
        compare(page.header, "* Defaults in () to right of value or marked with (Default)");
        const firsts = ["disconnectAction", "decoder", "selectedConsole", "audioOutDevice", "registerNew", "resetAllKeys",
                        "changeControllerMapping", "loginToPsn", "manageProfiles"];
        tryVerify(() => focused() && focused().objectName === firsts[0], 5000);
        keyClick(Qt.Key_PageUp);
        compare(page.tabBar.currentIndex, 0, "PageUp on the first tab does nothing");
        for (let i = 1; i < 9; ++i) {
            keyClick(Qt.Key_PageDown);
            compare(page.tabBar.currentIndex, i);
            tryVerify(() => focused() && focused().objectName === firsts[i], 5000, "tab " + i + " focuses " + firsts[i]);
        }
        keyClick(Qt.Key_PageDown);
        compare(page.tabBar.currentIndex, 8, "PageDown on the last tab does nothing");
        keyClick(Qt.Key_PageUp, Qt.ShiftModifier);
        compare(page.tabBar.currentIndex, 8, "only without modifiers");
    }

    // One table of the plain controls of every tab: what the control does, what it stores, the default it shows.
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
            { tag: "zero copy", tab: 1, name: "useZeroCopy", act: "toggle", setting: "useZeroCopy", value: true },
            { tag: "window type", tab: 1, name: "windowType", act: "choose", arg: 5, setting: "windowType", value: 5, dflt: "(Fullscreen)" },
            { tag: "double click", tab: 1, name: "fullscreenDoubleClick", act: "toggle", setting: "fullscreenDoubleClick", value: true, dflt: "(Unchecked)" },
            { tag: "hide cursor", tab: 1, name: "hideCursor", act: "toggle", setting: "hideCursor", value: false, dflt: "(Checked)" },
            { tag: "frame mixer", tab: 1, name: "placeboFrameMixer", act: "choose", arg: 4, setting: "placeboFrameMixer", value: 4, dflt: "(None)",
              setup: () => { Rovend.settings.directFrameMapping = false; } },
            { tag: "deferred swap", tab: 1, name: "vulkanDeferredSwap", act: "toggle", setting: "vulkanDeferredSwap", value: true, dflt: "(Unchecked)" },
            { tag: "fps local ps5", tab: 2, name: "fpsLocalPS5", act: "choose", arg: 0, setting: "fpsLocalPS5", value: 30 },
            { tag: "fps remote ps4", tab: 2, name: "fpsRemotePS4", act: "choose", arg: 0, setting: "fpsRemotePS4", value: 30,
              page: (page) => { page.selectedConsole = 0; } },
            { tag: "codec remote", tab: 2, name: "codecRemotePS5", act: "choose", arg: 2, setting: "codecRemotePS5", value: 2 },
            { tag: "bitrate local", tab: 2, name: "bitrateLocalPS5", act: "move", arg: 42, setting: "bitrateLocalPS5", value: 42000 },
            { tag: "output device", tab: 3, name: "audioOutDevice", act: "choose", arg: 2, setting: "audioOutDevice", value: "HDMI Output", dflt: "(Auto)" },
            { tag: "output device auto", tab: 3, name: "audioOutDevice", act: "choose", arg: 0, setting: "audioOutDevice", value: "", dflt: "(Auto)",
              setup: () => { Rovend.settings.audioOutDevice = "Speakers"; } },
            { tag: "input device", tab: 3, name: "audioInDevice", act: "choose", arg: 1, setting: "audioInDevice", value: "Microphone", dflt: "(Auto)" },
            { tag: "buffer size", tab: 3, name: "audioBufferSize", act: "move", arg: 3, setting: "audioBufferSize", value: 5760, dflt: "(50 ms)", shown: "30 ms" },
            { tag: "volume", tab: 3, name: "audioVolume", act: "move", arg: 64, setting: "audioVolume", value: 64, dflt: "(100%)", shown: "50% volume" },
            { tag: "mic unmuted", tab: 3, name: "startMicUnmuted", act: "toggle", setting: "startMicUnmuted", value: true, dflt: "(Unchecked)" },
            { tag: "speech", tab: 3, name: "speechProcessing", act: "toggle", setting: "speechProcessing", value: true, dflt: "(Unchecked)" },
            { tag: "noise", tab: 3, name: "noiseSuppressLevel", act: "move", arg: 12, setting: "noiseSuppressLevel", value: 12, dflt: "(6 dB)", shown: "12 dB",
              setup: () => { Rovend.settings.speechProcessing = true; } },
            { tag: "echo", tab: 3, name: "echoSuppressLevel", act: "move", arg: 40, setting: "echoSuppressLevel", value: 40, dflt: "(30 dB)", shown: "40 dB",
              setup: () => { Rovend.settings.speechProcessing = true; } },
            { tag: "wifi", tab: 3, name: "wifiDroppedNotif", act: "move", arg: 7, setting: "wifiDroppedNotif", value: 7, dflt: "(3%)", shown: ">= 7% dropped packets" },
            { tag: "packet loss", tab: 3, name: "packetLossReportedMax", act: "move", arg: 9, setting: "packetLossReportedMax", value: 9, dflt: "(5%)", shown: "9% packet loss" },
            { tag: "idr", tab: 3, name: "iDROnFECFailureEnabled", act: "toggle", setting: "iDROnFECFailureEnabled", value: true, dflt: "(Unchecked)" },
            { tag: "stats", tab: 3, name: "showStreamStats", act: "toggle", setting: "showStreamStats", value: true, dflt: "(Unchecked)" },
            { tag: "keyboard", tab: 5, name: "keyboardEnabled", act: "toggle", setting: "keyboardEnabled", value: false },
            { tag: "mouse touch", tab: 5, name: "mouseTouchEnabled", act: "toggle", setting: "mouseTouchEnabled", value: false },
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
            { tag: "port guessing", tab: 7, name: "portGuessingEnabled", act: "toggle", setting: "portGuessingEnabled", value: true, dflt: "(Unchecked)" },
            { tag: "guess count", tab: 7, name: "portGuessCount", act: "move", arg: 20, setting: "portGuessCount", value: 20, dflt: "(75)", shown: "20 guesses" },
            { tag: "socket count", tab: 7, name: "portGuessSocketCount", act: "move", arg: 300, setting: "portGuessSocketCount", value: 300, dflt: "(250)", shown: "300 sockets" },
            { tag: "sanitize", tab: 8, name: "logSanitize", act: "toggle", setting: "logSanitize", value: false },
            { tag: "verbose", tab: 8, name: "logVerbose", act: "toggle", setting: "logVerbose", value: true },
        ];
    }
    function test_controls(data) {
        const root = makeRoot(data.setup);
        const page = openSettings(root, data.tab);
        if (data.page)
            data.page(page);
        const item = control(page, data.name);
        verify(item.visible, data.name + " is shown");
        if (data.act === "choose") {
            item.activated(data.arg);
            compare(item.currentIndex, data.arg, "the box shows the choice");
        } else if (data.act === "toggle") {
            item.toggle();
            item.toggled();
            compare(item.checked, !!data.value, "the box shows the stored state");
        } else {
            item.value = data.arg;
            item.moved();
        }
        compare(Rovend.settings[data.setting], data.value);
        if (data.dflt !== undefined)
            compare(defaultShown(page, data.name), data.dflt);
        if (data.shown !== undefined)
            compare(findChild(page, data.name + "Value").text, data.shown);
    }

    // Rows shown only under a condition, and the focus chain skipping them while hidden.
    function test_conditionalRows_data() {
        return [
            { tag: "speech rows", tab: 3, names: ["noiseSuppressLevel", "echoSuppressLevel"], setting: "speechProcessing", on: true, off: false,
              before: "speechProcessing", after: "wifiDroppedNotif" },
            { tag: "dpad rows", tab: 6, names: ["dpadTouchIncrement", "dpadTouchShortcut1"], setting: "dpadTouchEnabled", on: true, off: false,
              before: "dpadTouchEnabled", after: "buttonsByPosition" },
            { tag: "custom resolution", tab: 1, names: ["customResolutionWidth", "customResolutionHeight"], setting: "windowType", on: 1, off: 3 },
            { tag: "deferred swap", tab: 1, names: ["vulkanDeferredSwap"], setting: "rendererBackend", on: 0, off: 1 },
            { tag: "menu combo", tab: 0, names: ["streamMenuShortcut1", "streamMenuShortcut4"], setting: "streamMenuEnabled", on: true, off: false },
        ];
    }
    function test_conditionalRows(data) {
        const root = makeRoot(() => { Rovend.settings[data.setting] = data.off; });
        const page = openSettings(root, data.tab);
        for (const name of data.names)
            verify(!control(page, name).visible, name + " hidden");
        if (data.before) {
            control(page, data.before).forceActiveFocus();
            keyClick(Qt.Key_Down);
            compare(focused().objectName, data.after, "Down skips the hidden rows");
        }
        Rovend.settings[data.setting] = data.on;
        for (const name of data.names)
            verify(control(page, name).visible, name + " shown");
        if (data.before) {
            control(page, data.before).forceActiveFocus();
            keyClick(Qt.Key_Down);
            compare(focused().objectName, data.names[0]);
        }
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

    function test_decoderList() {
        const root = makeRoot(() => { Rovend.settings.decoder = "vulkan"; });
        const page = openSettings(root, 1);
        const box = control(page, "decoder");
        compare(box.currentIndex, 2);
        box.activated(0);
        compare(Rovend.settings.decoder, "", "the first entry stores empty text");
        box.activated(1);
        compare(Rovend.settings.decoder, "vaapi");
        Rovend.settings.decoder = "gone";
        compare(box.currentIndex, 0, "a decoder not in the list shows the first entry");
        box.forceActiveFocus();
        keyClick(Qt.Key_Right);
        compare(focused().objectName, "useZeroCopy");
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "windowType");
    }

    // Choices that restart the program, and those that must not.
    function test_restarts_data() {
        return [
            { tag: "frame queue again", name: "directFrameMapping", start: { directFrameMapping: false }, arg: 1, setting: "directFrameMapping", value: false, restarts: 0 },
            { tag: "frame queue", name: "directFrameMapping", start: {}, arg: 1, setting: "directFrameMapping", value: false, restarts: 1 },
            { tag: "direct mapping", name: "directFrameMapping", start: { directFrameMapping: false }, arg: 0, setting: "directFrameMapping", value: true, restarts: 1 },
            { tag: "same renderer", name: "rendererBackend", start: {}, arg: 0, setting: "rendererBackend", value: 0, restarts: 0 },
            { tag: "opengl renderer", name: "rendererBackend", start: {}, arg: 1, setting: "rendererBackend", value: 1, restarts: 1 },
            { tag: "vsync on vulkan", name: "vSyncEnabled", start: {}, toggle: true, setting: "vSyncEnabled", value: true, restarts: 0 },
            { tag: "vsync on opengl", name: "vSyncEnabled", start: {}, opengl: true, toggle: true, setting: "vSyncEnabled", value: true, restarts: 1 },
            { tag: "restart refused", name: "rendererBackend", start: {}, refused: true, arg: 1, setting: "rendererBackend", value: 1, restarts: 1, quits: 0 },
        ];
    }
    function test_restarts(data) {
        const root = makeRoot(() => {
            for (const key in data.start)
                Rovend.settings[key] = data.start[key];
            if (data.opengl)
                Rovend.window.runtimeRendererBackend = 1;
            Rovend.settings.restartResult = !data.refused;
        });
        const page = openSettings(root, 1);
        const item = control(page, data.name);
        if (data.toggle) {
            item.toggle();
            item.toggled();
        } else {
            item.activated(data.arg);
        }
        compare(Rovend.settings[data.setting], data.value);
        compare(Rovend.settings.callsNamed("restartApplication").length, data.restarts);
        compare(testCase.quits, data.quits !== undefined ? data.quits : data.restarts);
    }

    function test_renderPresetAndRendererPages() {
        const root = makeRoot();
        const page = openSettings(root, 1);
        verify(!control(page, "customRendererSettings").visible);
        control(page, "videoPreset").activated(5);
        compare(Rovend.settings.videoPreset, 5);
        compare(Rovend.window.videoPreset, 5);
        verify(control(page, "customRendererSettings").visible);
        compare(defaultShown(page, "videoPreset"), "(High Quality)");
        Rovend.settings.directFrameMapping = true;
        Rovend.settings.placeboFrameMixer = 3;
        const mixer = control(page, "placeboFrameMixer");
        verify(!mixer.enabled);
        compare(mixer.currentIndex, 0, "shows None while direct mapping is on");
        Rovend.settings.directFrameMapping = false;
        compare(mixer.currentIndex, 3);
        verify(mixer.enabled);
    }

    function test_customResolution_data() {
        return [
            { tag: "in range", text: "1280", stored: 1280, field: "1280" },
            { tag: "zero", text: "0", stored: 0, field: "0" },
            { tag: "largest", text: "9999", stored: 9999, field: "9999" },
            { tag: "too large", text: "12345", stored: 0, field: "" },
            { tag: "not a number", text: "abc", stored: 0, field: "" },
            { tag: "negative", text: "-5", stored: 0, field: "" },
        ];
    }
    function test_customResolution(data) {
        const root = makeRoot(() => { Rovend.settings.windowType = 1; });
        const page = openSettings(root, 1);
        const field = control(page, "customResolutionWidth");
        compare(field.text, "1920");
        field.text = data.text;
        compare(field.valid, data.stored === Number(data.text), "the accent is red while the text is not a value");
        field.editingFinished();
        compare(Rovend.settings.customResolutionWidth, data.stored);
        compare(field.text, data.field);
    }

    function test_bitrateFollowsTheResolution() {
        const root = makeRoot();
        const page = openSettings(root, 2);
        const slider = control(page, "bitrateLocalPS5");
        const label = control(page, "bitrateLocalPS5Value");
        compare(slider.value, 15, "1080p's automatic rate");
        compare(label.text, "15 Mbps (15 Mbps)");
        slider.value = 30;
        slider.moved();
        compare(Rovend.settings.bitrateLocalPS5, 30000);
        compare(label.text, "30 Mbps (15 Mbps)");
        control(page, "resolutionLocalPS5").activated(1);
        compare(Rovend.settings.resolutionLocalPS5, 2);
        compare(Rovend.settings.bitrateLocalPS5, 0, "a new resolution resets the bitrate");
        compare(slider.value, 6);
        compare(label.text, "6 Mbps (6 Mbps)");
        compare(Rovend.settings.bitrateRemotePS5, 0);
        compare(control(page, "bitrateRemotePS5").value, 10, "720p's automatic rate");
    }

    function test_streamTabConsoleAndCodecs() {
        const root = makeRoot(() => { Rovend.settings.codecLocalPS5 = 2; });
        const page = openSettings(root, 2);
        verify(control(page, "codecLocalPS5").visible);
        verify(!control(page, "resolutionLocalPS4").visible);
        compare(control(page, "codecLocalPS5").model, ["H264", "H265 (Default)", "H265 HDR"]);
        compare(control(page, "resolutionLocalPS5").model[3], "1080p (Default)");
        compare(control(page, "resolutionRemotePS5").model[2], "720p (Default)");
        Rovend.settings.rendererBackend = 1;
        compare(control(page, "codecLocalPS5").model, ["H264", "H265 (Default)"]);
        compare(control(page, "codecLocalPS5").displayText, "", "a stored HDR codec has no entry to show");
        control(page, "selectedConsole").activated(0);
        compare(page.selectedConsole, 0);
        verify(control(page, "resolutionLocalPS4").visible);
        verify(!control(page, "codecLocalPS5").visible);
        // The grid's keys on a PS4: down the local column, across, and nowhere below the bitrate.
        control(page, "selectedConsole").forceActiveFocus();
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "resolutionLocalPS4");
        keyClick(Qt.Key_Right);
        compare(focused().objectName, "resolutionRemotePS4");
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "bitrateRemotePS4");
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "bitrateRemotePS4");
        page.selectedConsole = 1;
        control(page, "bitrateLocalPS5").forceActiveFocus();
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "codecLocalPS5");
    }
}
