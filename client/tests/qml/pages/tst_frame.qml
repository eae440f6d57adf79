import QtQuick
import QtTest
import org.mervale.rovending

// The root scene: page stack, in-stream panels, prompts, toast and the answers to the back-end's signals.
TestCase {
    id: testCase
    name: "Frame"
    width: 1600
    height: 900
    when: windowShown
    visible: true

    property Component mainComponent: Qt.createComponent("qrc:/Main.qml")

    function makeRoot(setup) {
        Rovend.reset();
        if (setup)
            setup();
        const root = createTemporaryObject(mainComponent, testCase, {
            displaySettingsSource: Qt.resolvedUrl("StubPanel.qml"),
            placeboSettingsSource: Qt.resolvedUrl("StubPanel.qml"),
            colorMappingSource: Qt.resolvedUrl("StubPanel.qml")
        });
        verify(root, mainComponent.errorString());
        tryVerify(() => root.stackView.currentItem !== null && !root.stackView.busy, 30000);
        return root;
    }
    function focused(root) {
        return root.Window.activeFocusItem;
    }

    function test_showMainViewReplacesALonePageAndPopsAPushedOne() {
        const root = makeRoot();
        const first = root.stackView.currentItem;
        root.showMainView();
        tryVerify(() => root.stackView.currentItem !== first && !root.stackView.busy, 30000);
        compare(root.stackView.depth, 1);
        verify(root.stackView.currentItem.hostList !== undefined, "a fresh MainView");

        const main = root.stackView.currentItem;
        root.stackView.push(Qt.resolvedUrl("StubPage.qml"));
        root.stackView.push(Qt.resolvedUrl("StubPage.qml"));
        tryVerify(() => root.stackView.depth === 3 && !root.stackView.busy, 30000);
        root.showMainView();
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 30000);
        verify(root.stackView.currentItem === main, "the first page kept");
    }

    function test_dialogFrameKeysAndFocusMemory() {
        const root = makeRoot();
        root.stackView.push(Qt.resolvedUrl("StubPage.qml"));
        tryVerify(() => root.stackView.depth === 2 && !root.stackView.busy, 30000);
        const page = root.stackView.currentItem;
        compare(focused(root).objectName, "stubFirst", "the first item after the content");
        keyClick(Qt.Key_Down);
        compare(focused(root).objectName, "stubSecond");
        keyClick(Qt.Key_Menu);
        compare(page.accepts, 1);
        page.buttonEnabled = false;
        page.buttonVisible = false;
        keyClick(Qt.Key_Menu);
        compare(page.accepts, 1, "Menu presses OK only while enabled");
        page.buttonEnabled = true;
        keyClick(Qt.Key_Menu);
        compare(page.accepts, 2, "also while hidden");

        root.stackView.push(Qt.resolvedUrl("StubPage.qml"));
        tryVerify(() => root.stackView.depth === 3 && !root.stackView.busy, 30000);
        keyClick(Qt.Key_Escape);
        tryVerify(() => root.stackView.depth === 2 && !root.stackView.busy, 30000);
        compare(focused(root).objectName, "stubSecond", "focus back where it was before the push");
    }

    function test_errorToastKeepsTheLastErrorForItsFullTime() {
        const root = makeRoot();
        // Timers fire late under load, never early: the toast still up 5 s after the first of two 4 s errors was
        // restarted by the second.
        root.errorToastDuration = 4000;
        Rovend.error("First", "one");
        verify(root.toast.showing);
        wait(2500);
        Rovend.error("Second", "<b>two</b>");
        compare(root.toast.title, "Second");
        compare(root.toast.text, "<b>two</b>");
        wait(2500);
        verify(root.toast.showing, "restarted by the second error");
        tryVerify(() => !root.toast.showing, 30000);
    }

    function test_controllerButtonFollowsTheFamily_data() {
        return [
            { tag: "none", controllers: [], expected: "image://svg/button-deck#cross" },
            { tag: "deck only", controllers: [{ playStation: false }], expected: "image://svg/button-deck#cross" },
            { tag: "DualSense and deck", controllers: [{ playStation: false }, { playStation: true }], expected: "image://svg/button-ps#cross" },
        ];
    }
    function test_controllerButtonFollowsTheFamily(data) {
        const root = makeRoot();
        Rovend.controllers = data.controllers;
        compare(root.controllerButton("cross"), data.expected);
    }

    function test_rendererFallbackPrompt() {
        const root = makeRoot();
        root.showRendererFallbackDialog("no device <i>x</i>");
        tryVerify(() => root.infoPrompt.opened, 30000);
        compare(root.infoPrompt.title, "Renderer Fallback");
        compare(root.infoPrompt.text, "Vulkan renderer is unavailable and rovend-ng switched to OpenGL.\n\nReason: no device <i>x</i>");
        keyClick(Qt.Key_Return);
        tryVerify(() => !root.infoPrompt.visible, 30000);
    }

    function test_confirmPromptGivesFocusBackOnce() {
        const root = makeRoot();
        root.stackView.push(Qt.resolvedUrl("StubPage.qml"));
        tryVerify(() => root.stackView.depth === 2 && !root.stackView.busy, 30000);
        keyClick(Qt.Key_Down);
        compare(focused(root).objectName, "stubSecond");

        // Rejected without a callback: only focus back.
        root.showConfirmDialog("T", "text", () => {});
        tryVerify(() => root.confirmPrompt.opened, 30000);
        keyClick(Qt.Key_Escape);
        tryVerify(() => !root.confirmPrompt.visible, 30000);
        compare(focused(root).objectName, "stubSecond");

        // Accepted: focus back first, then the callback moves it, and closing does not take it back again.
        let seen = "";
        root.showConfirmDialog("T", "text", () => {
            seen = focused(root).objectName;
            root.stackView.currentItem.children[0].forceActiveFocus();
        });
        tryVerify(() => root.confirmPrompt.opened, 30000);
        keyClick(Qt.Key_Return);
        tryVerify(() => !root.confirmPrompt.visible, 30000);
        compare(seen, "stubSecond");
        verify(focused(root).objectName !== "stubSecond", "the callback's focus stays");

        // Rejected with a callback.
        let rejected = 0;
        root.showConfirmDialog("T", "text", () => {}, () => { rejected += 1; });
        tryVerify(() => root.confirmPrompt.opened, 30000);
        keyClick(Qt.Key_Escape);
        tryVerify(() => !root.confirmPrompt.visible, 30000);
        compare(rejected, 1);
    }

    function test_registrationRequests_data() {
        return [
            { tag: "no duid", duid: "", ps5: true, key: 0, calls: 0, text: "" },
            { tag: "ps5 automatic", duid: "d1", ps5: true, key: Qt.Key_Return, calls: 1, text: "Would you like to use automatic registration?" },
            { tag: "ps4 manual", duid: "d1", ps5: false, key: Qt.Key_Escape, calls: 0, text: "Would you like to use automatic registration (must be main PS4 console registered to your PSN)?" },
        ];
    }
    function test_registrationRequests(data) {
        const root = makeRoot();
        Rovend.registDialogRequested("10.0.0.9", data.ps5, data.duid);
        if (data.duid) {
            tryVerify(() => root.confirmPrompt.opened, 30000);
            compare(root.confirmPrompt.title, "Registration Type");
            compare(root.confirmPrompt.text, data.text);
            keyClick(data.key);
            tryVerify(() => !root.confirmPrompt.visible, 30000);
        }
        compare(Rovend.callsNamed("autoRegister").length, data.calls);
        if (data.calls === 0) {
            tryVerify(() => root.stackView.depth === 2 && !root.stackView.busy, 30000);
            compare(root.stackView.currentItem.host, "10.0.0.9");
            compare(root.stackView.currentItem.ps5, data.ps5);
        }
    }

    function test_credentialsExpiredClearsThemBeforeTheTokenPage() {
        const root = makeRoot(() => {
            Rovend.settings.psnRefreshToken = "r";
            Rovend.settings.psnAuthToken = "a";
            Rovend.settings.psnAuthTokenExpiry = "e";
            Rovend.settings.psnAccountId = "id";
        });
        Rovend.psnCredsExpired();
        compare(Rovend.settings.psnRefreshToken, "");
        compare(Rovend.settings.psnAuthToken, "");
        compare(Rovend.settings.psnAuthTokenExpiry, "");
        compare(Rovend.settings.psnAccountId, "");
        tryVerify(() => root.stackView.depth === 2 && !root.stackView.busy, 30000);
        compare(root.stackView.currentItem.title, "Credentials Expired: Refresh PSN Remote Connection");
    }

    // In-stream panels: over the scene with Vulkan or without a session, separate windows with OpenGL in a session.
    function test_panelsOverTheSceneOrAsWindows_data() {
        return [
            { tag: "vulkan, session", backend: 0, session: true, separate: false },
            { tag: "opengl, no session", backend: 1, session: false, separate: false },
            { tag: "opengl, session", backend: 1, session: true, separate: true },
        ];
    }
    function test_panelsOverTheSceneOrAsWindows(data) {
        const root = makeRoot(() => { Rovend.window.runtimeRendererBackend = data.backend; });
        if (data.session)
            Rovend.session = Rovend.newSession();
        const panel = findChild(root, "displayPanel");
        tryVerify(() => panel.sceneLoader.status === Loader.Ready && panel.windowLoader.status === Loader.Ready, 30000);
        root.openDisplaySettings();
        compare(root.useSeparateStreamSettingsWindows, data.separate);
        verify(panel.showing);
        compare(panel.visible, !data.separate);
        compare(panel.window.visible, data.separate);
        compare(Rovend.window.grabs, 1);
        root.closeDialog();
        verify(!panel.showing);
        verify(!panel.window.visible);
        compare(Rovend.window.grabs, 0);
        compare(root.useSeparateStreamSettingsWindows, false);
    }

    function test_closingColourMappingReturnsToTheRendererPanelWithItsFocus() {
        const root = makeRoot();
        const placebo = findChild(root, "placeboPanel");
        const mapping = findChild(root, "colorMappingPanel");
        tryVerify(() => placebo.sceneLoader.status === Loader.Ready && mapping.sceneLoader.status === Loader.Ready, 30000);
        root.openPlaceboSettings();
        verify(placebo.showing);
        compare(focused(root).objectName, "first");
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Down);
        compare(focused(root).objectName, "third");
        root.showPlaceboColorMappingDialog();
        verify(!placebo.showing);
        verify(mapping.showing);
        compare(Rovend.window.grabs, 1);
        root.closeDialog();
        verify(!mapping.showing);
        verify(placebo.showing, "the renderer panel again");
        compare(focused(root).objectName, "third");
        compare(Rovend.window.grabs, 1);
        root.showMainView();
        verify(!placebo.showing);
        verify(!mapping.showing, "showMainView reopens nothing");
        compare(Rovend.window.grabs, 0);
    }

    function test_opaquePaneOnlyWithoutVideo() {
        const root = makeRoot();
        const pane = findChild(root, "backdrop");
        verify(pane.visible);
        Rovend.window.keepVideo = true;
        verify(!pane.visible);
        Rovend.window.keepVideo = false;
        Rovend.window.hasVideo = true;
        verify(!pane.visible);
    }
}
