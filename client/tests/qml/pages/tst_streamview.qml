import QtQuick
import QtTest
import QtQuick.Controls
import org.mervale.rovending
import rovending.mock

// The stream page: loading, error and notice screens, the menu and its labels, and the stop and PIN prompts.
TestCase {
    id: testCase
    name: "StreamView"
    width: 1600
    height: 900
    when: windowShown
    visible: true

    property Component mainComponent: Qt.createComponent("qrc:/Main.qml")

    // A root started straight into a stream, with the page's timings shortened.
    function makeStream(setup) {
        Rovend.reset();
        Rovend.session = Rovend.newSession();
        if (setup)
            setup();
        const root = createTemporaryObject(mainComponent, testCase);
        verify(root, mainComponent.errorString());
        tryVerify(() => root.stackView.currentItem !== null && !root.stackView.busy, 30000);
        const view = root.stackView.currentItem;
        compare(view.objectName, "streamView");
        view.returnDelay = 300;
        view.slideDuration = 20;
        return { root: root, view: view };
    }
    function focused(root) {
        return root.Window.activeFocusItem;
    }

    function test_directStartShowsTheStreamPageWithoutFade() {
        const s = makeStream();
        compare(s.root.stackView.depth, 1);
        compare(s.view.opacity, 1.0);
        verify(Rovend.window.keepVideo, "the last picture is held under the page");
        verify(s.view.sessionLoading);
        compare(s.view.loadingHint, "Press Ctrl+O to open stream menu");
    }

    function test_loadingHint_data() {
        return [
            { tag: "keyboard", controllers: [], dpad: false, av: 0, hint: "Press Ctrl+O to open stream menu" },
            { tag: "controller", controllers: [{ playStation: true }], dpad: false, av: 0, hint: "Press L1+R1+L3+R3 to open stream menu" },
            { tag: "dpad touch, audio off", controllers: [], dpad: true, av: 1,
              hint: "Audio Disabled in settings\nPress Ctrl+O to open stream menu\nPress L3+R3 to toggle between regular dpad and dpad touch" },
        ];
    }
    function test_loadingHint(data) {
        const s = makeStream(() => {
            Rovend.controllers = data.controllers;
            Rovend.settings.dpadTouchEnabled = data.dpad;
            Rovend.settings.audioVideoDisabled = data.av;
        });
        compare(s.view.loadingHint, data.hint);
    }

    function test_loadingEndsWithTheFirstPictures() {
        const s = makeStream();
        Rovend.window.loadingTransitionComplete = true;
        verify(!s.view.sessionLoading);
        compare(Rovend.window.calls.filter(c => c.name === "noteLoadingTransitionComplete").length, 1);
        Rovend.window.loadingTransitionComplete = false;
        verify(s.view.sessionLoading, "incomplete again while the session lives");
    }

    function test_videoOffEndsLoadingOnConnectAndKeepsTheNotice_data() {
        return [
            { tag: "video", av: 2, title: "Video Disabled" },
            { tag: "audio and video", av: 3, title: "Audio and Video Disabled" },
        ];
    }
    function test_videoOffEndsLoadingOnConnectAndKeepsTheNotice(data) {
        const s = makeStream(() => { Rovend.settings.audioVideoDisabled = data.av; });
        verify(!s.view.sessionLoading, "no pictures to wait for");
        Rovend.window.loadingTransitionComplete = false;
        s.view.sessionLoading = true;
        Rovend.session.connected = true;
        verify(!s.view.sessionLoading);
        verify(s.view.noticeShown);
        compare(s.view.noticeTitle, data.title);
        compare(Rovend.window.statsOverlayActive, false);
    }

    function test_statsOverlayFollowsThePage() {
        const s = makeStream(() => { Rovend.settings.showStreamStats = true; });
        compare(Rovend.window.statsOverlayActive, false, "loading");
        Rovend.window.loadingTransitionComplete = true;
        compare(Rovend.window.statsOverlayActive, true);
        Rovend.window.menuRequested();
        compare(Rovend.window.statsOverlayActive, false, "menu open");
    }

    function test_errorReturnsToTheListAfterAPauseOrAtOnceOnKeys_data() {
        return [
            { tag: "timer", key: 0 },
            { tag: "return", key: Qt.Key_Return },
            { tag: "escape", key: Qt.Key_Escape },
        ];
    }
    function test_errorReturnsToTheListAfterAPauseOrAtOnceOnKeys(data) {
        const s = makeStream();
        s.view.returnDelay = 60000;
        Rovend.sessionError("Session has quit", "Reason: <b>x</b>");
        verify(s.view.sessionError);
        verify(!s.view.sessionLoading);
        compare(s.view.errorTitle, "Session has quit");
        compare(s.view.errorText, "Reason: <b>x</b>");
        compare(focused(s.root).objectName, "errorTitle");
        Rovend.session = null;
        compare(s.root.stackView.currentItem, s.view, "the error stays up");
        if (data.key)
            keyClick(data.key);
        else
            s.view.returnDelay = 100;
        tryVerify(() => s.root.stackView.currentItem && s.root.stackView.currentItem.hostList !== undefined && !s.root.stackView.busy, 30000);
        verify(!Rovend.window.keepVideo);
    }

    // A stream started from the command line that fails keeps its error and what to check up, and keys end the
    // program instead of showing a console list it never had.
    function test_directStreamFailureStaysUpWithAdviceAndKeysQuit_data() {
        return [
            { tag: "return", key: Qt.Key_Return },
            { tag: "escape", key: Qt.Key_Escape },
        ];
    }
    function test_directStreamFailureStaysUpWithAdviceAndKeysQuit(data) {
        let quits = 0;
        const s = makeStream(() => { Rovend.window.directStream = true; });
        s.root.quitProgram = () => { quits += 1; };
        Rovend.window.streamFailureAdvice = "Check that the console is on.";
        Rovend.sessionError("Session has quit", "Rovend Session has quit:\nConnection Refused in Session Request");
        Rovend.session = null;
        wait(s.view.returnDelay + 300);
        compare(s.root.stackView.currentItem, s.view, "the error stays up");
        compare(s.view.errorTitle, "Session has quit");
        compare(s.view.errorAdvice,
                "Check that the console is on.\n\nPress Enter or Escape, or close the window, to quit.");
        compare(quits, 0);
        keyClick(data.key);
        compare(quits, 1);
    }

    function test_sessionEndWithoutErrorGoesBackAtOnce() {
        const s = makeStream();
        s.view.returnDelay = 60000;
        Rovend.session = null;
        tryVerify(() => s.root.stackView.currentItem && s.root.stackView.currentItem.hostList !== undefined, 30000);
    }

    function test_menuToggleGuardAndClose() {
        const s = makeStream();
        s.view.slideDuration = 60000;
        s.view.toggleGuard = 100000;
        Rovend.window.menuRequested();
        Rovend.window.menuRequested();
        verify(s.view.menu.open, "the second request within the guard is ignored");
        compare(focused(s.root).objectName, "menuClose");
        verify(Rovend.window.overlayInteractionActive);
        compare(Rovend.window.grabs, 1);
        keyClick(Qt.Key_Escape);
        verify(!s.view.menu.open);
        verify(s.view.menu.closing);
        compare(Rovend.window.grabs, 0);
        s.view.slideDuration = 20;
        tryVerify(() => !s.view.menu.closing, 30000);
        verify(!Rovend.window.overlayInteractionActive);
        s.view.toggleGuard = 0;
        Rovend.window.menuRequested();
        verify(s.view.menu.open);
        Rovend.session = null;
        verify(!s.view.menu.open, "closed when the session ends");
    }

    function test_pinRequestOverTheOpenMenu() {
        const s = makeStream();
        s.view.toggleGuard = 0;
        Rovend.window.menuRequested();
        verify(s.view.menu.open);
        Rovend.sessionPinDialogRequested();
        verify(!s.view.menu.open);
        tryVerify(() => s.view.pinPrompt.opened, 30000);
        Rovend.window.menuRequested();
        verify(!s.view.menu.open, "menu requests are ignored under the prompt");
        compare(focused(s.root).objectName, "pinField");
        const ok = s.view.pinPrompt.standardButton(Dialog.Ok);
        verify(!ok.enabled);
        keyClick(Qt.Key_1); keyClick(Qt.Key_2); keyClick(Qt.Key_3);
        keyClick(Qt.Key_Return);
        verify(s.view.pinPrompt.visible, "three digits are not accepted");
        keyClick(Qt.Key_4);
        verify(ok.enabled);
        keyClick(Qt.Key_Return);
        tryVerify(() => !s.view.pinPrompt.visible, 30000);
        compare(Rovend.callsNamed("enterPin")[0].args, ["1234"]);
        verify(!Rovend.window.overlayInteractionActive);
        // Opened again, the in-scene prompt keeps its text.
        Rovend.sessionPinDialogRequested();
        tryVerify(() => s.view.pinPrompt.opened, 30000);
        compare(s.view.pinPrompt.field.text, "1234");
        s.view.pinPrompt.reject();
        tryVerify(() => !s.view.pinPrompt.visible, 30000);
        compare(Rovend.callsNamed("stopSession")[0].args, [false]);
    }

    function test_separatePinWindowOpensEmpty() {
        const s = makeStream(() => { Rovend.window.runtimeRendererBackend = 1; });
        Rovend.sessionPinDialogRequested();
        verify(s.view.pinWindow.visible);
        s.view.pinWindow.field.text = "9876";
        s.view.pinWindow.finish(() => {});
        verify(!s.view.pinWindow.visible);
        compare(Rovend.callsNamed("enterPin").length, 0);
        Rovend.sessionPinDialogRequested();
        verify(s.view.pinWindow.visible);
        compare(s.view.pinWindow.field.text, "", "emptied on every showing");
        s.view.pinWindow.finish(() => {});
    }

    function test_stopPrompt_data() {
        return [
            { tag: "sleep", keys: [Qt.Key_Return], calls: [[true]] },
            { tag: "no", keys: [Qt.Key_Right, Qt.Key_Return], calls: [[false]] },
            { tag: "escape", keys: [Qt.Key_Escape], calls: [] },
        ];
    }
    function test_stopPrompt(data) {
        const s = makeStream();
        Rovend.sessionStopDialogRequested();
        tryVerify(() => s.view.stopPrompt.opened, 30000);
        Rovend.sessionStopDialogRequested();
        compare(focused(s.root).objectName, "sleepButton");
        verify(Rovend.window.overlayInteractionActive);
        for (const key of data.keys)
            keyClick(key);
        tryVerify(() => !s.view.stopPrompt.visible, 30000);
        compare(Rovend.callsNamed("stopSession").map(c => c.args), data.calls);
        verify(!Rovend.window.overlayInteractionActive);
        compare(Rovend.window.grabs, 0);
    }

    function test_weakNetworkIndicatorAboveTheLimitOnly_data() {
        return [
            { tag: "below", loss: 0.05, shown: false },
            { tag: "exactly at", loss: 0.1, shown: false },
            { tag: "above", loss: 0.11, shown: true },
        ];
    }
    function test_weakNetworkIndicatorAboveTheLimitOnly(data) {
        const s = makeStream(() => { Rovend.settings.wifiDroppedNotif = 10; });
        Rovend.session.averagePacketLoss = data.loss;
        compare(s.view.weakNetworkShown, data.shown);
    }

    function test_protectedContentNotice() {
        const s = makeStream(() => { Rovend.window.hasVideo = true; });
        s.view.toggleGuard = 0;
        Rovend.window.menuRequested();
        Rovend.session.cantDisplay = true;
        verify(!s.view.menu.open);
        tryVerify(() => focused(s.root) && focused(s.root).objectName === "homeButton", 30000);
        keyClick(Qt.Key_Escape);
        compare(Rovend.callsNamed("sessionGoHome").length, 1);
        Rovend.session.cantDisplay = false;
        compare(Rovend.window.grabs, 0);
    }

    function test_menuLabelsAndControls() {
        const s = makeStream(() => { Rovend.settings.audioVolume = 64; });
        const menu = s.view.sceneMenu;
        compare(menu.volumeLabel.text, "50% Volume");
        Rovend.settings.audioVolume = 127;
        compare(menu.volumeLabel.text, "99% Volume");

        const zooms = [[-1, "No Black Bars"], [0, "1.00 x"], [1.5, "2.50 x"], [-0.5, "-0.50 x"]];
        Rovend.window.videoMode = RovendWindow.Zoom;
        for (const [value, text] of zooms) {
            Rovend.window.ZoomFactor = value;
            compare(menu.zoomLabel.text, text, "zoom " + value);
        }

        Rovend.session.host = "<b>evil</b>&co";
        compare(menu.hostLabel.text, "Connecting to <b>&lt;b&gt;evil&lt;/b&gt;&amp;co</b>");
        Rovend.session.connected = true;
        compare(menu.hostLabel.text, "Connected to <b>&lt;b&gt;evil&lt;/b&gt;&amp;co</b>");
        Rovend.settings.streamerMode = true;
        compare(menu.hostLabel.text, "Connected to <b>hidden</b>");
        Rovend.session.averagePacketLoss = 0.0234;
        compare(menu.lossLabel.text, "2.3<font size=\"1\">%</font>");
        Rovend.session.averagePacketLoss = NaN;
        compare(menu.lossLabel.text, "0<font size=\"1\">%</font>");

        // A preset is written once, into the setting, which the window follows; the mic flips the session's mute.
        s.view.toggleGuard = 0;
        Rovend.window.menuRequested();
        const custom = findChild(menu, "presetCustom");
        mouseClick(custom);
        compare(Rovend.window.videoPreset, RovendWindow.Custom);
        compare(Rovend.settings.videoPreset, RovendWindow.Custom);
        verify(findChild(menu, "menuPlacebo").visible);
        const mic = findChild(menu, "menuMic");
        verify(mic.checked);
        mouseClick(mic);
        verify(Rovend.session.muted);
        verify(!mic.checked);
    }

    function test_separateMenuWindowWithOpenGL() {
        const s = makeStream(() => { Rovend.window.runtimeRendererBackend = 1; });
        s.view.toggleGuard = 0;
        s.view.slideDuration = 60000;
        const menuWindow = s.view.menuWindow;
        Rovend.window.menuRequested();
        verify(s.view.menu.open);
        verify(menuWindow.open);
        verify(menuWindow.visible);
        verify(!s.view.sceneMenu.visible, "nothing in the scene");
        compare(Rovend.window.grabs, 1);
        compare(menuWindow.width, s.view.width);
        compare(menuWindow.height, 200);
        menuWindow.closeRequested();
        verify(!s.view.menu.open);
        verify(s.view.menu.closing);
        verify(menuWindow.visible, "visible while it slides out");
        compare(Rovend.window.grabs, 0);
        s.view.slideDuration = 20;
        tryVerify(() => !s.view.menu.closing, 30000);
        verify(!menuWindow.visible);
        verify(!Rovend.window.overlayInteractionActive);
        // The "×" without a session goes to the console list; with one it closes the window.
        menuWindow.content.closeButton.clicked();
        compare(Rovend.window.calls.filter(c => c.name === "close").length, 1);
    }

    // Keys sent to the separate windows themselves.
    function test_separateWindowsTakeTheirOwnKeys_data() {
        return [
            { tag: "escape", key: Qt.Key_Escape, modifiers: 0 },
            { tag: "menu key", key: Qt.Key_Menu, modifiers: 0 },
            { tag: "ctrl+o", key: Qt.Key_O, modifiers: Qt.ControlModifier },
        ];
    }
    function test_separateWindowsTakeTheirOwnKeys(data) {
        const s = makeStream(() => { Rovend.window.runtimeRendererBackend = 1; });
        s.view.toggleGuard = 0;
        const menuWindow = s.view.menuWindow;
        Rovend.window.menuRequested();
        verify(menuWindow.visible);
        tryVerify(() => menuWindow.activeFocusItem && menuWindow.activeFocusItem.objectName === "menuClose", 30000);
        KeySender.click(menuWindow, data.key, data.modifiers);
        verify(!s.view.menu.open);
        tryVerify(() => !menuWindow.visible, 30000);

        // The PIN window: Escape hides it without a call, four digits and Return enter the PIN.
        Rovend.sessionPinDialogRequested();
        const pin = s.view.pinWindow;
        verify(pin.visible);
        tryVerify(() => pin.activeFocusItem && pin.activeFocusItem.objectName === "pinWindowField", 30000);
        KeySender.click(pin, Qt.Key_Escape);
        verify(!pin.visible);
        compare(Rovend.callsNamed("enterPin").length + Rovend.callsNamed("stopSession").length, 0);
        Rovend.sessionPinDialogRequested();
        tryVerify(() => pin.activeFocusItem && pin.activeFocusItem.objectName === "pinWindowField", 30000);
        for (const digit of "4321")
            KeySender.click(pin, Qt.Key_0 + Number(digit), 0, digit);
        KeySender.click(pin, Qt.Key_Return);
        verify(!pin.visible);
        compare(Rovend.callsNamed("enterPin")[0].args, ["4321"]);

        // The stop window: Right then Return answers "No".
        Rovend.sessionStopDialogRequested();
        const stop = s.view.stopWindow;
        verify(stop.visible);
        tryVerify(() => stop.activeFocusItem && stop.activeFocusItem.objectName === "sleepButton", 30000);
        KeySender.click(stop, Qt.Key_Right);
        KeySender.click(stop, Qt.Key_Return);
        verify(!stop.visible);
        compare(Rovend.callsNamed("stopSession").map(c => c.args), [[false]]);
        compare(Rovend.window.grabs, 0);
    }
}
