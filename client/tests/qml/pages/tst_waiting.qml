import QtQuick
import QtTest
import org.mervale.rovending

// The pages that wait: for a console to wake, and for an internet connection to a console.
TestCase {
    id: testCase
    name: "Waiting"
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
    function atConsoleList(root) {
        return root.stackView.currentItem && root.stackView.currentItem.hostList !== undefined && !root.stackView.busy;
    }

    function test_autoConnectCancelOnlyAfterTheGraceTime() {
        const root = makeRoot(() => { Rovend.autoConnect = true; });
        const view = root.stackView.currentItem;
        compare(view.objectName, "autoConnectView");
        view.leaveDelay = 100;
        view.graceTime = 60000;
        keyClick(Qt.Key_Escape);
        verify(!view.allowCancel);
        compare(view.text, "Waiting for console...");
        verify(!view.hintShown);
        view.graceTime = 50;
        tryVerify(() => view.allowCancel, 30000);
        verify(view.hintShown);
        compare(view.hint, "Press escape or right-click to cancel connection");
        keyClick(Qt.Key_Q, Qt.ControlModifier);
        compare(view.text, "Cancelling connection...");
        verify(!view.hintShown);
        compare(Rovend.callsNamed("stopAutoConnect").length, 0, "only after the pause");
        tryVerify(() => atConsoleList(root), 30000);
        compare(Rovend.callsNamed("stopAutoConnect").length, 1);
    }

    function test_autoConnectHintAndWakeFailure_data() {
        return [
            { tag: "deck", controllers: [{ playStation: false }], key: "B" },
            { tag: "playstation", controllers: [{ playStation: true }], key: "Circle" },
        ];
    }
    function test_autoConnectHintAndWakeFailure(data) {
        const root = makeRoot();
        Rovend.controllers = data.controllers;
        Rovend.wakeupStartInitiated();
        tryVerify(() => root.stackView.currentItem.objectName === "autoConnectView", 30000);
        const view = root.stackView.currentItem;
        view.leaveDelay = 100;
        tryVerify(() => view.allowCancel, 30000);
        compare(view.hint, "Press %1 to cancel connection".arg(data.key));
        Rovend.wakeupStartFailed();
        compare(view.text, "Timed out waiting for console. Exiting...");
        verify(!view.hintShown);
        tryVerify(() => atConsoleList(root), 30000);
        compare(Rovend.callsNamed("stopAutoConnect").length, 1);
    }

    function psnView(setup) {
        const root = makeRoot(setup);
        Rovend.showPsnView();
        tryVerify(() => root.stackView.currentItem.objectName === "psnView" && !root.stackView.busy, 30000);
        const view = root.stackView.currentItem;
        view.returnDelay = 100;
        return { root: root, view: view };
    }

    function test_psnStates_data() {
        return [
            { tag: "waiting for internet", states: [Rovend.WaitingForInternet], text: "Establishing Internet Connection to PSN...", leaves: false },
            { tag: "linking", states: [Rovend.LinkingConsole], text: "Linking rovend-ng with PlayStation console ...", leaves: false, allow: false },
            { tag: "automatic registration", states: [Rovend.RegisteringConsole, Rovend.LinkingConsole], text: "Registering PlayStation console with rovend-ng ...", leaves: false, regist: true },
            { tag: "registered", states: [Rovend.RegisteringConsole, Rovend.RegistrationFinished], text: "Successfully registered console", leaves: true },
            { tag: "data connection", states: [Rovend.DataConnectionStart], text: "Console Linked ... Establishing data connection with console over PSN ...", leaves: false, allow: true },
            { tag: "failed", states: [Rovend.ConnectFailed], text: "Connection over PSN failed closing ...", leaves: true },
            { tag: "failed start", states: [Rovend.ConnectFailedStart], text: "PSN couldn't establish connection with PlayStation. Please try again ...", leaves: true },
            { tag: "unreachable", states: [Rovend.ConnectFailedConsoleUnreachable], text: "Couldn't contact PlayStation over established connection, likely unsupported network type", leaves: true },
            { tag: "initiating", states: [Rovend.InitiatingConnection], text: "Establishing connection with console over PSN ...", leaves: false },
        ];
    }
    function test_psnStates(data) {
        const s = psnView();
        for (const state of data.states)
            Rovend.connectState = state;
        compare(s.view.text, data.text);
        if (data.allow !== undefined)
            compare(s.view.allowClose, data.allow);
        compare(s.view.registOnly, !!data.regist || data.states.indexOf(Rovend.RegisteringConsole) >= 0);
        if (data.regist) {
            tryVerify(() => s.view.hintShown, 30000);
            compare(s.view.hint, "Press escape or right-click to cancel automatic registration");
        }
        if (data.leaves)
            tryVerify(() => atConsoleList(s.root), 30000);
        else
            compare(s.root.stackView.currentItem, s.view);
    }

    function test_psnCancelKeepsItsTextThroughAFailure() {
        const s = psnView();
        s.view.graceTime = 60000;
        keyClick(Qt.Key_Escape);
        compare(Rovend.callsNamed("psnCancel").length, 0, "not in the grace time");
        s.view.graceTime = 50;
        tryVerify(() => s.view.allowClose, 30000);
        compare(s.view.hint, "Press escape or right-click to cancel remote connection via PSN");
        keyClick(Qt.Key_Escape);
        compare(Rovend.callsNamed("psnCancel")[0].args, [false]);
        verify(s.view.cancelling);
        verify(!s.view.hintShown);
        Rovend.connectState = Rovend.ConnectFailed;
        compare(s.view.text, "Cancelling connection with console over PSN ...");
        Rovend.session = null;
        Rovend.sessionChanged();
    }

    function test_psnErrorGoesBackOnReturn() {
        const s = psnView();
        s.view.returnDelay = 60000;
        Rovend.sessionError("Connection failed", "<b>detail</b>");
        compare(s.view.errorTitle, "Connection failed");
        compare(s.view.errorText, "<b>detail</b>");
        verify(!s.view.allowClose);
        verify(!s.view.hintShown);
        compare(s.root.Window.activeFocusItem.objectName, "errorTitle");
        keyClick(Qt.Key_Return);
        tryVerify(() => atConsoleList(s.root), 30000);
    }

    function test_psnPinPrompt() {
        const s = psnView();
        Rovend.sessionPinDialogRequested();
        tryVerify(() => s.view.pinPrompt.opened, 30000);
        verify(!s.view.textVisible);
        compare(s.root.Window.activeFocusItem.objectName, "pinField");
        keyClick(Qt.Key_1); keyClick(Qt.Key_2); keyClick(Qt.Key_3); keyClick(Qt.Key_4);
        keyClick(Qt.Key_Return);
        tryVerify(() => !s.view.pinPrompt.visible, 30000);
        compare(Rovend.callsNamed("enterPin")[0].args, ["1234"]);
        verify(s.view.textVisible);
        compare(Rovend.window.grabs, 0);
    }
}
