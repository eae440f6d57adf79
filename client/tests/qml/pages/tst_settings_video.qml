import QtQuick
import QtTest
import org.mervale.rovending

// The settings page's Video tab (client/qml/settings/VideoTab.qml).
SettingsCase {
    name: "SettingsVideoTab"

    // The tab's plain controls: what each does, what it stores, the default it shows.
    function test_controls_data() {
        return [
            { tag: "zero copy", tab: 1, name: "useZeroCopy", act: "toggle", setting: "useZeroCopy", value: true },
            { tag: "window type", tab: 1, name: "windowType", act: "choose", arg: 5, setting: "windowType", value: 5, dflt: "(Fullscreen)" },
            { tag: "double click", tab: 1, name: "fullscreenDoubleClick", act: "toggle", setting: "fullscreenDoubleClick", value: true, dflt: "(Unchecked)" },
            { tag: "hide cursor", tab: 1, name: "hideCursor", act: "toggle", setting: "hideCursor", value: false, dflt: "(Checked)" },
            { tag: "frame mixer", tab: 1, name: "placeboFrameMixer", act: "choose", arg: 4, setting: "placeboFrameMixer", value: 4, dflt: "(None)",
              setup: () => { Rovend.settings.directFrameMapping = false; } },
            { tag: "deferred swap", tab: 1, name: "vulkanDeferredSwap", act: "toggle", setting: "vulkanDeferredSwap", value: true, dflt: "(Unchecked)" },
        ];
    }
    function test_controls(data) {
        checkControl(data);
    }

    // Rows shown only under a condition, and the focus chain skipping them while hidden.
    function test_conditionalRows_data() {
        return [
            { tag: "custom resolution", tab: 1, names: ["customResolutionWidth", "customResolutionHeight"], setting: "windowType", on: 1, off: 3 },
            { tag: "deferred swap", tab: 1, names: ["vulkanDeferredSwap"], setting: "rendererBackend", on: 0, off: 1 },
        ];
    }
    function test_conditionalRows(data) {
        checkConditionalRows(data);
    }

    // Every default shown starts at the same x (a grid of three columns).
    function test_defaultsStandInOneColumn_data() {
        return [
            { tag: "video", tab: 1, custom: "customResolutionWidthRowDefault", setup: () => { Rovend.settings.windowType = 1; } },
        ];
    }
    function test_defaultsStandInOneColumn(data) {
        checkDefaultsInOneColumn(data);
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
        compare(quits, data.quits !== undefined ? data.quits : data.restarts);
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
}
