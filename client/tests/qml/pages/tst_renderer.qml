import QtQuick
import QtTest
import org.mervale.rovending

// The renderer, display and colour mapping pages: which rows show, what they store, the defaults they show.
TestCase {
    id: testCase
    name: "RendererPages"
    width: 1600
    height: 900
    when: windowShown
    visible: true

    property Component mainComponent: Qt.createComponent("qrc:/Main.qml")

    function makeRoot(setup) {
        Rovend.reset();
        if (setup)
            setup();
        const root = createTemporaryObject(mainComponent, testCase);
        verify(root, mainComponent.errorString());
        tryVerify(() => root.stackView.currentItem !== null && !root.stackView.busy, 30000);
        return root;
    }
    function openPage(root, open) {
        open();
        tryVerify(() => root.stackView.depth === 2 && !root.stackView.busy, 30000);
        return root.stackView.currentItem;
    }
    function control(page, name) {
        const item = findChild(page, name);
        verify(item, "control " + name);
        return item;
    }
    function shown(page, name) {
        const item = findChild(page, name);
        return item !== null && item.visible && item.parent.visible;
    }
    function focused() {
        return testCase.Window.activeFocusItem;
    }

    // Rows of the renderer page's tabs by their switches and presets.
    function test_placeboRows_data() {
        return [
            { tag: "deband off", tab: 3, set: { placeboDebandEnabled: false }, on: [], off: ["placeboDebandPreset", "placeboDebandIterations", "placeboDebandGrain"] },
            { tag: "deband on, Default", tab: 3, set: { placeboDebandPreset: 1 }, on: ["placeboDebandPreset"], off: ["placeboDebandIterations", "placeboDebandThreshold"] },
            { tag: "deband on, Custom", tab: 3, set: {}, on: ["placeboDebandPreset", "placeboDebandIterations", "placeboDebandRadius", "placeboDebandGrain"], off: [] },
            { tag: "deinterlace off", tab: 2, set: {}, on: ["placeboDeinterlaceEnabled"], off: ["placeboDeinterlacePreset", "placeboDeinterlaceAlgorithm", "placeboDeinterlaceSkipSpatial"] },
            { tag: "deinterlace on", tab: 2, set: { placeboDeinterlaceEnabled: true }, on: ["placeboDeinterlaceAlgorithm", "placeboDeinterlaceSkipSpatial"], off: [] },
            { tag: "sigmoid default preset", tab: 4, set: { placeboSigmoidPreset: 1 }, on: ["placeboSigmoidPreset"], off: ["placeboSigmoidCenter"] },
            { tag: "colour adjustment off", tab: 5, set: { placeboColorAdjustmentEnabled: false }, on: [], off: ["placeboColorAdjustmentPreset", "placeboColorAdjustmentTemperature"] },
            { tag: "peak detection custom", tab: 6, set: { placeboPeakDetectionPreset: 0 }, on: ["placeboPeakDetectionPeakPercentile", "placeboPeakDetectionAllowDelayedPeak"], off: [] },
            { tag: "peak detection high quality", tab: 6, set: {}, on: ["placeboPeakDetectionPreset"], off: ["placeboPeakDetectionPeakPercentile"] },
            { tag: "colour mapping custom", tab: 7, set: { placeboColorMappingPreset: 0 }, on: ["placeboColorMappingPreset", "colorMappingSettings"], off: [] },
            { tag: "colour mapping off", tab: 7, set: { placeboColorMappingEnabled: false, placeboColorMappingPreset: 0 }, on: [], off: ["placeboColorMappingPreset", "colorMappingSettings"] },
        ];
    }
    function test_placeboRows(data) {
        const root = makeRoot(() => {
            for (const key in data.set)
                Rovend.settings[key] = data.set[key];
        });
        const page = openPage(root, () => root.showPlaceboSettingsDialog());
        compare(page.title, "Placebo Renderer Settings");
        page.tabs.tabBar.currentIndex = data.tab;
        for (const name of data.on)
            verify(shown(page, name), name + " shown");
        for (const name of data.off)
            verify(!shown(page, name), name + " hidden");
    }

    // What a control stores and the default it shows.
    function test_placeboControls_data() {
        return [
            { tag: "upscaler", tab: 1, name: "placeboUpscaler", act: "choose", arg: 11, value: 11, dflt: "(EwaLanczos)" },
            { tag: "plane downscaler", tab: 1, name: "placeboPlaneDownscaler", act: "choose", arg: 8, value: 8, dflt: "(Chosen Downscaler)" },
            { tag: "anti-ringing", tab: 1, name: "placeboAntiringingStrength", act: "move", arg: 0.25, value: 0.25, dflt: "(0.00)", shown: "0.25" },
            { tag: "deband", tab: 3, name: "placeboDebandEnabled", act: "toggle", value: false, dflt: "(Checked)" },
            { tag: "deband threshold", tab: 3, name: "placeboDebandThreshold", act: "move", arg: 12.3, value: 12.3, dflt: "(3.0)", shown: "12.3" },
            { tag: "temperature", tab: 5, name: "placeboColorAdjustmentTemperature", act: "move", arg: -0.5, value: -0.5, dflt: "(0.000)", shown: "-0.500" },
            { tag: "percentile", tab: 6, name: "placeboPeakDetectionPeakPercentile", act: "move", arg: 99.9, value: 99.9, dflt: "(99.995)", shown: "99.900",
              set: { placeboPeakDetectionPreset: 0 } },
            { tag: "mapping preset", tab: 7, name: "placeboColorMappingPreset", act: "choose", arg: 0, value: 0, dflt: "(High Quality)" },
        ];
    }
    function test_placeboControls(data) {
        const root = makeRoot(() => {
            for (const key in (data.set || {}))
                Rovend.settings[key] = data.set[key];
        });
        const page = openPage(root, () => root.showPlaceboSettingsDialog());
        page.tabs.tabBar.currentIndex = data.tab;
        const item = control(page, data.name);
        if (data.act === "choose") {
            item.activated(data.arg);
        } else if (data.act === "toggle") {
            item.toggle();
            item.toggled();
        } else {
            item.value = data.arg;
            item.moved();
        }
        compare(Rovend.settings[data.name], data.value);
        compare(findChild(page, data.name + "Default").text, data.dflt);
        if (data.shown !== undefined)
            compare(findChild(page, data.name + "Value").text, data.shown);
    }

    function test_placeboTabsAndDocumentation() {
        const root = makeRoot();
        const page = openPage(root, () => root.showPlaceboSettingsDialog());
        const copies = [];
        page.copyText = (text) => copies.push(text);
        tryVerify(() => focused() && focused().objectName === "documentation", 30000, "focus on " + (focused() ? focused() + " " + focused().objectName : null));
        const docs = control(page, "documentation");
        compare(docs.text, "Open Documentation");
        docs.clicked();
        compare(docs.text, "Click to Re-Copy URL");
        docs.clicked();
        compare(Rovend.callsNamed("openPlaceboOptionsLink").length, 1, "the address is asked for once");
        compare(copies, [Rovend.placeboLink, Rovend.placeboLink]);
        control(page, "exportPlacebo").forceActiveFocus();
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "importPlacebo");
        keyClick(Qt.Key_Left);
        compare(focused().objectName, "exportPlacebo");
        control(page, "exportPlacebo").clicked();
        control(page, "importPlacebo").clicked();
        compare(Rovend.settings.calls.map(c => c.name), ["exportPlaceboSettings", "importPlaceboSettings"]);
        keyClick(Qt.Key_PageUp);
        compare(page.tabs.tabBar.currentIndex, 0);
        keyClick(Qt.Key_PageDown);
        compare(page.tabs.tabBar.currentIndex, 1);
        tryVerify(() => focused() && focused().objectName === "placeboUpscaler", 30000);
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "placeboPlaneUpscaler");
        keyClick(Qt.Key_Up);
        compare(focused().objectName, "placeboPlaneUpscaler", "each scaler box is first in chain");
        for (let i = 0; i < 10; ++i)
            keyClick(Qt.Key_PageDown);
        compare(page.tabs.tabBar.currentIndex, 7);
        keyClick(Qt.Key_PageDown, Qt.ShiftModifier);
        compare(page.tabs.tabBar.currentIndex, 7);
        compare(docs.text, "Click to Re-Copy URL", "for the rest of the page's life");
    }

    // The Config tab's rows start at the top as the other tabs' rows do.
    function test_configRowsAtTheTop() {
        const root = makeRoot();
        const page = openPage(root, () => root.showPlaceboSettingsDialog());
        const docs = control(page, "documentation");
        tryVerify(() => docs.visible && docs.height > 0, 30000);
        const configTop = docs.mapToItem(page.tabs, 0, 0).y;
        page.tabs.tabBar.currentIndex = 1;
        const upscaler = control(page, "placeboUpscaler");
        tryVerify(() => upscaler.visible && upscaler.height > 0, 30000);
        const scalingTop = upscaler.mapToItem(page.tabs, 0, 0).y;
        verify(Math.abs(configTop - scalingTop) < 30, "Config row at " + configTop + ", Scaling row at " + scalingTop);
    }

    // Upscalers and presets whose shaders the build lacks are listed as unavailable and never taken.
    function test_unavailableShaderEntries() {
        const root = makeRoot(() => {
            Rovend.settings.unavailableUpscalers = [11, 12, 13];
            Rovend.settings.unavailablePresets = [3, 4];
        });
        const page = openPage(root, () => root.showPlaceboSettingsDialog());
        page.tabs.tabBar.currentIndex = 1;
        const upscaler = control(page, "placeboUpscaler");
        tryVerify(() => upscaler.visible, 30000);
        compare(upscaler.model[11], "FSR (unavailable)");
        compare(upscaler.model[13], "FSRCNNX x2 16-0-4-1 (unavailable)");
        compare(upscaler.model[7], "Lanczos");
        const before = Rovend.settings.placeboUpscaler;
        upscaler.activated(12);
        compare(Rovend.settings.placeboUpscaler, before, "an unavailable entry is not taken");
        compare(upscaler.currentIndex, before);
        upscaler.activated(7);
        compare(Rovend.settings.placeboUpscaler, 7);
    }

    function test_colorMappingSettingsOpenAsAPage() {
        const root = makeRoot(() => { Rovend.settings.placeboColorMappingPreset = 0; });
        const page = openPage(root, () => root.showPlaceboSettingsDialog());
        page.tabs.tabBar.currentIndex = 7;
        control(page, "colorMappingSettings").clicked();
        tryVerify(() => root.stackView.depth === 3 && !root.stackView.busy, 30000);
        compare(root.stackView.currentItem.title, "Color Mapping Settings");
    }

    function test_displayTargets_data() {
        return [
            { tag: "peak numeric", box: "displayTargetPeak", start: {}, choose: 1, setting: "displayTargetPeak", value: 1000, slider: "displayTargetPeakValue", sliderShown: true, label: "1000 nits" },
            { tag: "peak auto", box: "displayTargetPeak", start: { displayTargetPeak: 400 }, choose: 0, setting: "displayTargetPeak", value: 0, slider: "displayTargetPeakValue", sliderShown: false },
            { tag: "contrast infinity", box: "displayTargetContrast", start: {}, choose: 1, setting: "displayTargetContrast", value: -1, slider: "displayTargetContrastValue", sliderShown: false },
            { tag: "contrast numeric", box: "displayTargetContrast", start: {}, choose: 2, setting: "displayTargetContrast", value: 1000, slider: "displayTargetContrastValue", sliderShown: true, label: "1000" },
        ];
    }
    function test_displayTargets(data) {
        const root = makeRoot(() => {
            for (const key in data.start)
                Rovend.settings[key] = data.start[key];
        });
        const page = openPage(root, () => root.showDisplaySettingsDialog());
        compare(page.title, "Display Settings");
        verify(page.gridHeight > 0);
        control(page, data.box).activated(data.choose);
        compare(Rovend.settings[data.setting], data.value);
        compare(control(page, data.box).currentIndex, data.choose);
        compare(shown(page, data.slider), data.sliderShown);
        if (data.sliderShown) {
            compare(control(page, data.slider).value, 1000);
            compare(findChild(page, data.slider + "Value").text, data.label);
        }
    }

    function test_displayStoredValues() {
        const root = makeRoot(() => {
            Rovend.settings.displayTargetContrast = -1;
            Rovend.settings.displayTargetPrim = 6;
        });
        const page = openPage(root, () => root.showDisplaySettingsDialog());
        compare(control(page, "displayTargetContrast").currentText, "Infinity");
        compare(control(page, "displayTargetPrim").currentText, "ITU-R Rec. BT.2020 (Wide Gamut)");
        compare(control(page, "displayTargetTrc").count, 17);
        compare(control(page, "displayTargetPrim").count, 18);
        verify(control(page, "displayTargetContrast").lastInFocusChain);
        Rovend.settings.displayTargetContrast = 5000;
        compare(control(page, "displayTargetContrast").currentText, "Numeric Value");
        verify(!control(page, "displayTargetContrast").lastInFocusChain, "the slider is last while shown");
        control(page, "displayTargetPeakValue").value = 2500;
        Rovend.settings.displayTargetPeak = 2500;
        compare(control(page, "displayTargetPeak").currentText, "Numeric Value");
    }

    // Gamut and tone mapping rows by the chosen function.
    function test_colorMappingRows_data() {
        return [
            { tag: "perceptual", set: { placeboGamutMappingFunction: 1 }, tab: 0,
              on: ["placeboGamutMappingPerceptualDeadzone", "placeboGamutMappingPerceptualStrength", "placeboGamutMappingSoftClipKnee"],
              off: ["placeboGamutMappingSoftClipDesat", "placeboGamutMappingColorimetricGamma"] },
            { tag: "soft clip", set: { placeboGamutMappingFunction: 2 }, tab: 0,
              on: ["placeboGamutMappingSoftClipKnee", "placeboGamutMappingSoftClipDesat"],
              off: ["placeboGamutMappingPerceptualDeadzone", "placeboGamutMappingPerceptualStrength"] },
            { tag: "darken", set: { placeboGamutMappingFunction: 7 }, tab: 0, on: ["placeboGamutMappingColorimetricGamma"], off: ["placeboGamutMappingSoftClipKnee"] },
            { tag: "tone clip, tab 1", set: { placeboToneMappingFunction: 0 }, tab: 2, on: ["placeboToneMappingFunction", "placeboToneMappingKneeDefault"],
              off: ["placeboToneMappingKneeAdaptation", "placeboToneMappingKneeMinimum", "placeboToneMappingKneeMaximum", "placeboToneMappingKneeOffset"] },
            { tag: "tone clip, tab 2", set: { placeboToneMappingFunction: 0 }, tab: 3, on: [],
              off: ["placeboToneMappingSlopeTuning", "placeboToneMappingSlopeOffset", "placeboToneMappingSplineContrast",
                    "placeboToneMappingReinhardContrast", "placeboToneMappingLinearKnee", "placeboToneMappingExposure"] },
            { tag: "spline", set: {}, tab: 3, on: ["placeboToneMappingSlopeTuning", "placeboToneMappingSplineContrast"], off: ["placeboToneMappingExposure"] },
            { tag: "bt2390", set: { placeboToneMappingFunction: 4 }, tab: 2, on: ["placeboToneMappingKneeOffset"], off: ["placeboToneMappingKneeAdaptation"] },
            { tag: "gamma", set: { placeboToneMappingFunction: 9 }, tab: 3, on: ["placeboToneMappingLinearKnee"], off: ["placeboToneMappingReinhardContrast"] },
            { tag: "linear light", set: { placeboToneMappingFunction: 11 }, tab: 3, on: ["placeboToneMappingExposure"], off: ["placeboToneMappingSlopeTuning"] },
        ];
    }
    function test_colorMappingRows(data) {
        const root = makeRoot(() => {
            for (const key in data.set)
                Rovend.settings[key] = data.set[key];
        });
        const page = openPage(root, () => root.showPlaceboColorMappingDialog());
        compare(page.title, "Color Mapping Settings");
        page.tabs.tabBar.currentIndex = data.tab;
        for (const name of data.on)
            verify(shown(page, name), name + " shown");
        for (const name of data.off)
            verify(!shown(page, name), name + " hidden");
    }

    function test_colorMappingFunctionChange() {
        const root = makeRoot();
        const page = openPage(root, () => root.showPlaceboColorMappingDialog());
        tryVerify(() => focused() && focused().objectName === "placeboGamutMappingFunction", 30000);
        compare(findChild(page, "placeboGamutMappingFunctionDefault").text, "(Perceptual)");
        control(page, "placeboGamutMappingFunction").activated(2);
        compare(Rovend.settings.placeboGamutMappingFunction, 2);
        verify(!shown(page, "placeboGamutMappingPerceptualDeadzone"));
        verify(shown(page, "placeboGamutMappingSoftClipKnee"));
        verify(shown(page, "placeboGamutMappingSoftClipDesat"));
        keyClick(Qt.Key_Up);
        compare(focused().objectName, "placeboGamutMappingFunction", "the function box is first in chain");
        keyClick(Qt.Key_PageDown);
        keyClick(Qt.Key_PageDown);
        keyClick(Qt.Key_PageDown);
        keyClick(Qt.Key_PageDown);
        tryVerify(() => focused() && focused().objectName === "placeboToneMappingInverseToneMappingEnabled", 30000);
        control(page, "placeboToneMappingMetadata").activated(3);
        compare(Rovend.settings.placeboToneMappingMetadata, 3);
        control(page, "placeboToneMappingContrastSmoothness").value = 10.5;
        control(page, "placeboToneMappingContrastSmoothness").moved();
        compare(Rovend.settings.placeboToneMappingContrastSmoothness, 10.5);
        compare(findChild(page, "placeboToneMappingContrastSmoothnessValue").text, "10.5");
    }
}
