import QtQuick
import QtTest
import org.mervale.rovending

// The renderer page and the colour-mapping dialog over the real settings facade: each control whose option this
// build's libplacebo lacks, and each entry of a choice that it lacks, is marked unavailable and cannot be set; the
// controls and entries it has are offered as before.
TestCase {
    id: testCase
    name: "RendererOverTheFacade"
    width: 1600
    height: 900
    when: windowShown
    visible: true

    property Component mainComponent: Qt.createComponent("qrc:/Main.qml")

    // What libplacebo 4.208 has no field for.
    readonly property var lacking: [
        "placeboDeinterlaceEnabled", "placeboDeinterlacePreset", "placeboDeinterlaceAlgorithm",
        "placeboDeinterlaceSkipSpatial", "placeboPeakDetectionPeakPercentile", "placeboPeakDetectionBlackCutoff",
        "placeboGamutMappingPerceptualDeadzone", "placeboGamutMappingPerceptualStrength",
        "placeboGamutMappingColorimetricGamma", "placeboGamutMappingSoftClipKnee", "placeboGamutMappingSoftClipDesat",
        "placeboGamutMappingLut3dSizeI", "placeboGamutMappingLut3dSizeC", "placeboGamutMappingLut3dSizeH",
        "placeboGamutMappingLut3dTricubicEnabled", "placeboGamutMappingGamutExpansionEnabled",
        "placeboToneMappingKneeAdaptation", "placeboToneMappingKneeMinimum", "placeboToneMappingKneeMaximum",
        "placeboToneMappingKneeDefault", "placeboToneMappingSlopeTuning", "placeboToneMappingSlopeOffset",
        "placeboToneMappingSplineContrast", "placeboToneMappingMetadata", "placeboToneMappingContrastRecovery",
        "placeboToneMappingContrastSmoothness",
    ]

    function makeRoot() {
        const root = createTemporaryObject(mainComponent, testCase);
        verify(root, mainComponent.errorString());
        root.quitProgram = () => fail("the program must not quit");
        tryVerify(() => root.stackView.currentItem !== null && !root.stackView.busy, 10000);
        return root;
    }
    function openPage(root, open) {
        const depth = root.stackView.depth;
        open();
        tryVerify(() => root.stackView.depth === depth + 1 && !root.stackView.busy, 10000);
        return root.stackView.currentItem;
    }
    function control(page, name) {
        const item = findChild(page, name);
        verify(item, "control " + name);
        return item;
    }
    // Both pages: the renderer page, and the colour-mapping dialog opened from it (Custom colour mapping).
    function openBoth(root) {
        Rovend.settings.placeboColorMappingPreset = 0;
        const page = openPage(root, () => root.showPlaceboSettingsDialog());
        page.tabs.tabBar.currentIndex = 7;
        control(page, "colorMappingSettings").clicked();
        tryVerify(() => root.stackView.depth === 3 && !root.stackView.busy, 10000);
        return [page, root.stackView.currentItem];
    }

    // Every control of both pages: marked (disabled, "(unavailable)" for its default) exactly when its option is
    // one this libplacebo lacks.
    function test_controlsWithoutAnOptionAreMarked() {
        compare(Rovend.settings.unavailableRenderControls.slice().sort(), lacking.slice().sort());
        const root = makeRoot();
        let marked = 0, offered = 0;
        for (const page of openBoth(root)) {
            for (const tab of page.tabs.model) {
                for (const row of tab.rows) {
                    if (!row.setting)
                        continue;
                    const item = control(page, row.setting);
                    const shouldLack = lacking.indexOf(row.setting) >= 0;
                    compare(item.enabled, !shouldLack, row.setting + " can be set");
                    const dflt = control(page, row.setting + "Default").text;
                    if (shouldLack) {
                        compare(dflt, "(unavailable)", row.setting);
                        ++marked;
                    } else {
                        compare(dflt, row.dflt, row.setting);
                        ++offered;
                    }
                }
            }
        }
        compare(marked, 26);
        compare(offered, 39);
    }

    // The entries of a choice this libplacebo lacks are listed as unavailable and never taken; its others are.
    function test_choicesWithoutAValueAreMarked_data() {
        return [
            { tag: "upscaler", dialog: 0, tab: 1, name: "placeboUpscaler", lacking: [9, 10], take: 8 },
            { tag: "plane upscaler", dialog: 0, tab: 1, name: "placeboPlaneUpscaler", lacking: [9, 10], take: 7 },
            { tag: "downscaler", dialog: 0, tab: 1, name: "placeboDownscaler", lacking: [], take: 7 },
            { tag: "peak detection preset", dialog: 0, tab: 6, name: "placeboPeakDetectionPreset", lacking: [2], take: 1 },
            { tag: "colour mapping preset", dialog: 0, tab: 7, name: "placeboColorMappingPreset", lacking: [2], take: 1 },
            { tag: "gamut mapping", dialog: 1, tab: 0, name: "placeboGamutMappingFunction", lacking: [1, 2, 3, 5, 9], take: 7 },
            { tag: "tone mapping", dialog: 1, tab: 2, name: "placeboToneMappingFunction", lacking: [2, 3, 11], take: 6 },
        ];
    }
    function test_choicesWithoutAValueAreMarked(data) {
        const root = makeRoot();
        const page = openBoth(root)[data.dialog];
        page.tabs.tabBar.currentIndex = data.tab;
        const box = control(page, data.name);
        const entries = page.tabs.model[data.tab - (data.dialog === 0 ? 1 : 0)].rows.find(r => r.setting === data.name).entries;
        const shaders = data.name === "placeboUpscaler" ? Rovend.settings.unavailableUpscalers : [];
        for (let i = 0; i < entries.length; ++i) {
            const lacks = data.lacking.indexOf(i) >= 0 || shaders.indexOf(i) >= 0;
            compare(box.model[i], lacks ? entries[i] + " (unavailable)" : entries[i], data.name + " entry " + i);
        }
        for (const i of data.lacking) {
            const before = Rovend.settings[data.name];
            box.activated(i);
            compare(Rovend.settings[data.name], before, "entry " + i + " is not taken");
        }
        box.activated(data.take);
        compare(Rovend.settings[data.name], data.take);
    }

    // A tab of only such controls says so in its name, and its keys still reach the page: PageDown leads on.
    function test_aTabOfNoneSaysSo() {
        const root = makeRoot();
        const pages = openBoth(root);
        const names = (page) => page.tabs.model.map(t => page.tabs.tabName(t));
        compare(names(pages[0]), ["Scaling", "Deinterlace (unavailable)", "Debanding", "Sigmoidization", "Color",
                                  "Peak Detection", "Color Mapping"]);
        compare(names(pages[1]), ["Gamut Mapping 1", "Gamut Mapping 2 (unavailable)", "Tone-mapping 1",
                                  "Tone-mapping 2", "Tone-mapping 3"]);
        root.closeDialog();
        tryVerify(() => root.stackView.depth === 2 && !root.stackView.busy, 10000);
        const page = pages[0];
        page.tabs.tabBar.currentIndex = 2;
        tryVerify(() => testCase.Window.activeFocusItem && testCase.Window.activeFocusItem.objectName === "tab Deinterlace", 5000);
        keyClick(Qt.Key_PageDown);
        compare(page.tabs.tabBar.currentIndex, 3);
        tryVerify(() => testCase.Window.activeFocusItem && testCase.Window.activeFocusItem.objectName === "placeboDebandEnabled", 5000);
    }
}
