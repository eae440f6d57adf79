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
        tryVerify(() => root.stackView.currentItem !== null && !root.stackView.busy, 30000);
        return root;
    }
    function openSettings(root, tab) {
        testCase.quits = 0;
        root.quitProgram = () => { testCase.quits += 1; };
        root.showSettingsDialog();
        tryVerify(() => root.stackView.depth === 2 && !root.stackView.busy, 30000);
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
        tryVerify(() => focused() && focused().objectName === firsts[0], 30000);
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

    // Each tab of label rows is a grid of three columns: every default shown starts at the same x, also the defaults
    // of rows whose controls are custom (several boxes, a text field, a folder with a button).
    function test_defaultsStandInOneColumn_data() {
        return [
            { tag: "general", tab: 0, custom: "streamMenuComboRowDefault" },
            { tag: "video", tab: 1, custom: "customResolutionWidthRowDefault", setup: () => { Rovend.settings.windowType = 1; } },
            { tag: "audio", tab: 3, custom: "audioVolumeDefault", setup: () => { Rovend.settings.speechProcessing = true; } },
            { tag: "controllers", tab: 6, custom: "dpadTouchComboRowDefault", setup: () => { Rovend.settings.dpadTouchEnabled = true; } },
            { tag: "remote", tab: 7, custom: "portGuessCountDefault" },
        ];
    }
    function test_defaultsStandInOneColumn(data) {
        const root = makeRoot(data.setup);
        const page = openSettings(root, data.tab);
        const area = page.currentArea;
        const defaults = [];
        const collect = (item) => {
            if (item.objectName.endsWith("Default") && item.visible && item.text !== "")
                defaults.push(item);
            for (let i = 0; i < item.children.length; ++i)
                collect(item.children[i]);
        };
        collect(area.contentItem);
        verify(defaults.length >= 3, "defaults found: " + defaults.length);
        verify(defaults.some((d) => d.objectName === data.custom), data.custom);
        // Within a pixel: the layout places cells of fractional widths on whole pixels.
        const xs = () => defaults.map((d) => d.mapToItem(area.contentItem, 0, 0).x);
        const aligned = () => Math.max(...xs()) - Math.min(...xs()) <= 1;
        tryVerify(aligned, 30000);
        verify(aligned(), "defaults at " + xs().join(", "));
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
        const root = makeRoot(() => { Rovend.settings.unavailablePresets = [3]; });
        const page = openSettings(root, 1);
        verify(!control(page, "customRendererSettings").visible);
        const preset = control(page, "videoPreset");
        compare(preset.model[3], "High Quality + Spatial Upscaling (unavailable)");
        const before = Rovend.settings.videoPreset;
        preset.activated(3);
        compare(Rovend.settings.videoPreset, before, "a preset without its shaders is not taken");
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

    function hosts() {
        return [{ mac: "aabbccddeeff", ps5: true, name: "Den" }, { mac: "112233445566", ps5: false, name: "Attic" },
                { mac: "0a0b0c0d0e0f", ps5: true, name: "Office" }];
    }

    function test_autoConnectOneConsoleAtATime() {
        const root = makeRoot(() => { Rovend.settings.registeredHosts = hosts(); });
        const page = openSettings(root, 4);
        const list = control(page, "registeredConsoles");
        tryVerify(() => list.itemAtIndex(1) !== null, 30000);
        const boxes = [0, 1].map(i => control(page, "autoConnect" + i));
        boxes[0].toggle();
        boxes[0].toggled();
        compare(Rovend.settings.autoConnectMac, "aabbccddeeff");
        boxes[1].toggle();
        boxes[1].toggled();
        compare(Rovend.settings.autoConnectMac, "112233445566");
        verify(!boxes[0].checked, "checking one unchecks the other");
        verify(boxes[1].checked);
        boxes[1].toggle();
        boxes[1].toggled();
        compare(Rovend.settings.autoConnectMac, "", "unchecking stores empty text");
        const label = list.itemAtIndex(1).children[1];
        compare(label.text, "112233445566 (PS4, Attic)");
        Rovend.settings.streamerMode = true;
        compare(label.text, "hidden (PS4, Attic)");
    }

    function test_deleteAndUnhideAskFirst() {
        const root = makeRoot(() => {
            Rovend.settings.registeredHosts = hosts();
            Rovend.hiddenHosts = [{ mac: "998877665544", name: "Neighbour" }];
        });
        const page = openSettings(root, 4);
        tryVerify(() => findChild(page, "deleteConsole2") !== null && findChild(page, "unhideConsole0") !== null, 30000);
        control(page, "deleteConsole2").clicked();
        tryVerify(() => root.confirmPrompt.opened, 30000);
        compare(root.confirmPrompt.title, "Delete Console");
        compare(root.confirmPrompt.text, "Are you sure you want to delete this console?");
        root.confirmPrompt.callback();
        compare(Rovend.settings.callsNamed("deleteRegisteredHost")[0].args, [2]);
        root.confirmPrompt.close();
        tryVerify(() => !root.confirmPrompt.visible, 30000);
        control(page, "unhideConsole0").clicked();
        tryVerify(() => root.confirmPrompt.opened, 30000);
        compare(root.confirmPrompt.title, "Unhide Console");
        root.confirmPrompt.callback();
        compare(Rovend.callsNamed("unhideHost")[0].args, ["998877665544"]);
        root.confirmPrompt.close();
    }

    function test_consoleListKeys() {
        const root = makeRoot(() => {
            Rovend.settings.registeredHosts = hosts();
            Rovend.hiddenHosts = [{ mac: "998877665544", name: "Neighbour" }];
        });
        const page = openSettings(root, 4);
        tryVerify(() => focused() && focused().objectName === "registerNew", 30000);
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "autoConnect0");
        keyClick(Qt.Key_Right);
        compare(focused().objectName, "deleteConsole0");
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "deleteConsole1", "Down keeps the kind of control");
        keyClick(Qt.Key_Left);
        compare(focused().objectName, "autoConnect1");
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "unhideConsole0", "from the last registered row into the hidden list");
        keyClick(Qt.Key_Up);
        compare(focused().objectName, "autoConnect2");
    }

    function test_registerNewBroadcastsForAPS5() {
        const root = makeRoot();
        const page = openSettings(root, 4);
        control(page, "registerNew").clicked();
        tryVerify(() => root.stackView.depth === 3 && !root.stackView.busy, 30000);
        compare(root.stackView.currentItem.host, "255.255.255.255");
        verify(root.stackView.currentItem.ps5);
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
        tryVerify(() => focused() === button, 5000, "focus goes back to the key button");

        control(page, "resetAllKeys").clicked();
        compare(Rovend.settings.callsNamed("clearKeyMapping").length, 1);
    }

    // A long tab keeps the focused control inside the visible part while keys move through it.
    function test_focusedControlKeptInView() {
        const root = makeRoot(() => {
            const many = [];
            for (let i = 0; i < 60; ++i)
                many.push({ buttonName: "B" + i, buttonValue: 1 << (i % 16), keyName: "K" + i });
            Rovend.settings.controllerMapping = many;
        });
        const page = openSettings(root, 5);
        const area = page.currentArea;
        tryVerify(() => focused() && focused().objectName === "resetAllKeys", 30000);
        verify(area.contentHeight > area.height, "the tab is higher than its area");
        for (let i = 0; i < 20; ++i) {
            keyClick(Qt.Key_Down);
            const item = focused();
            const top = item.mapToItem(area.contentItem, 0, 0).y;
            verify(top >= area.contentY - 1 && top + item.height <= area.contentY + area.height + 1,
                   "cell " + item.objectName + " at " + top + " within " + area.contentY + ".." + (area.contentY + area.height));
        }
        compare(focused().objectName, "keyB57");
        verify(area.contentY > 0);
        keyClick(Qt.Key_PageDown);
        keyClick(Qt.Key_PageUp);
        const reset = control(page, "resetAllKeys");
        tryVerify(() => focused() === reset && reset.mapToItem(area.contentItem, 0, 0).y >= area.contentY
                        && area.contentY < reset.height, 5000, "the first control is scrolled into view: " + area.contentY);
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
        tryVerify(() => root.stackView.depth === 2 + data.editor && !root.stackView.busy, 5000, "the mapping editor is pushed");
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
