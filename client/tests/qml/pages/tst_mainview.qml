import QtQuick
import QtTest
import org.mervale.rovending

// The console list: row texts and buttons by row kind, the current row, keys and the first-start offers.
TestCase {
    id: testCase
    name: "MainView"
    width: 1600
    height: 900
    when: windowShown
    visible: true

    property Component mainComponent: Qt.createComponent("qrc:/Main.qml")

    function row(fields) {
        const base = { display: true, name: "", address: "", mac: "", ps5: true, state: "ready", app: "", titleId: "",
                       registered: false, discovered: false, manual: false, duid: "" };
        return Object.assign(base, fields);
    }
    function makeRoot(setup) {
        Rovend.reset();
        if (setup)
            setup();
        const root = createTemporaryObject(mainComponent, testCase);
        verify(root, mainComponent.errorString());
        tryVerify(() => root.stackView.currentItem !== null && !root.stackView.busy, 30000);
        return root;
    }
    function delegateAt(view, index) {
        view.hostList.positionViewAtIndex(index, ListView.Contain);
        return view.hostList.itemAtIndex(index);
    }

    function test_rowsByKind_data() {
        return [
            { tag: "discovered, registered, running", row: row({ name: "Living <b>room</b>", address: "10.0.0.2", mac: "a1b2c3d4e5f6", registered: true, discovered: true, app: "<i>Game</i>", titleId: "CUSA1" }),
              description: "Living <b>room</b>\nAddress: 10.0.0.2\nID: a1b2c3d4e5f6 (registered)\ndiscovered",
              state: "State: ready\nApp: <i>Game</i>\nTitle ID: CUSA1", del: false, wake: false, pin: true, picture: "image://svg/console-ps5#light_on" },
            { tag: "discovered, unregistered, standby", row: row({ name: "Den", address: "10.0.0.3", mac: "0a0b0c0d0e0f", discovered: true, state: "standby", ps5: false }),
              description: "Den\nAddress: 10.0.0.3\nID: 0a0b0c0d0e0f (unregistered)\ndiscovered",
              state: "State: standby", del: true, delText: "Hide", wake: false, pin: false, picture: "image://svg/console-ps4#light_standby" },
            { tag: "manual, registered, not seen", row: row({ address: "host.example", mac: "a1b2c3d4e5f6", registered: true, manual: true, state: "unknown", app: "ignored" }),
              description: "Address: host.example\nID: a1b2c3d4e5f6 (registered)\nmanual",
              state: "State: unknown", del: true, delText: "Delete", wake: true, pin: true, picture: "image://svg/console-ps5#light_on" },
            { tag: "discovered and manual", row: row({ name: "Both", address: "10.0.0.4", mac: "a1b2c3d4e5f6", registered: true, manual: true, discovered: true }),
              description: "Both\nAddress: 10.0.0.4\nID: a1b2c3d4e5f6 (registered)\ndiscovered + manual",
              state: "State: ready", del: true, delText: "Delete", wake: false, pin: true, picture: "image://svg/console-ps5#light_on" },
            { tag: "account only", row: row({ name: "Remote", mac: "a1b2c3d4e5f6", registered: true, duid: "duid1" }),
              description: "Remote\nID: a1b2c3d4e5f6 (registered)\nRemote Connection via PSN",
              state: "", del: false, wake: false, pin: true, picture: "image://svg/console-ps5#light_on" },
            { tag: "account and discovered", row: row({ name: "Auto", address: "10.0.0.5", discovered: true, duid: "duid2" }),
              description: "Auto\nAddress: 10.0.0.5\nAutomatic Registration Available",
              state: "", del: true, delText: "Hide", wake: false, pin: false, picture: "image://svg/console-ps5#light_on" },
            { tag: "registered, asleep, not seen", row: row({ name: "Bedroom", mac: "a1b2c3d4e5f6", registered: true, state: "standby" }),
              description: "Bedroom\nID: a1b2c3d4e5f6 (registered)\nmanual",
              state: "State: standby", del: false, wake: true, pin: true, picture: "image://svg/console-ps5#light_standby" },
        ];
    }
    function test_rowsByKind(data) {
        const root = makeRoot(() => { Rovend.hosts = [data.row]; });
        const view = root.stackView.currentItem;
        const item = delegateAt(view, 0);
        verify(item);
        compare(findChild(item, "description").text, data.description);
        compare(findChild(item, "description").textFormat, Text.PlainText);
        compare(findChild(item, "stateText").text, data.state);
        compare(findChild(item, "stateText").textFormat, Text.PlainText);
        compare(findChild(item, "consolePicture").source.toString(), data.picture);
        compare(findChild(item, "deleteButton").visible, data.del);
        if (data.del)
            compare(findChild(item, "deleteButton").text, data.delText);
        compare(findChild(item, "wakeButton").visible, data.wake);
        compare(findChild(item, "pinButton").visible, data.pin);

        // Yes wakes only a console that is neither discovered nor known through the account.
        keyClick(Qt.Key_Yes);
        compare(Rovend.callsNamed("wakeUpHost").length, !data.row.discovered && !data.row.duid ? 1 : 0);
        // Return connects, with the name for a discovered console.
        keyClick(Qt.Key_Return);
        const connects = Rovend.callsNamed("connectToHost");
        compare(connects.length, 1);
        compare(connects[0].args, data.row.discovered ? [0, data.row.name] : [0]);
    }

    function test_streamerModeHidesAddressesAndIds() {
        const root = makeRoot(() => {
            Rovend.settings.streamerMode = true;
            Rovend.hosts = [row({ name: "Den", address: "10.0.0.3", mac: "0a0b0c0d0e0f", discovered: true })];
        });
        const item = delegateAt(root.stackView.currentItem, 0);
        compare(findChild(item, "description").text, "Den\nAddress: hidden\nID: hidden (unregistered)\ndiscovered");
        compare(findChild(item, "stateText").text, "State: ready");
    }

    function test_currentRowStaysOnShownRows() {
        const hosts = [row({ name: "h0", display: false }), row({ name: "h1", display: false }), row({ name: "h2", manual: true }),
                       row({ name: "h3", display: false }), row({ name: "h4", manual: true })];
        const root = makeRoot(() => { Rovend.hosts = hosts; });
        const list = root.stackView.currentItem.hostList;
        compare(list.currentIndex, 2, "the first shown row");
        compare(delegateAt(root.stackView.currentItem, 0).height, 0);
        keyClick(Qt.Key_Down);
        compare(list.currentIndex, 4);
        keyClick(Qt.Key_Down);
        compare(list.currentIndex, 2, "wraps past hidden rows");
        keyClick(Qt.Key_Up);
        compare(list.currentIndex, 4);
        // A new list whose first shown row comes late: the current row lands on it.
        const update = hosts.slice();
        update[2] = row({ name: "h2", display: false });
        update[4] = row({ name: "h4", display: false });
        update.push(row({ name: "h5", manual: true }));
        Rovend.hosts = update;
        compare(list.currentIndex, 5);
        keyClick(Qt.Key_Up);
        compare(list.currentIndex, 5, "the only shown row");
    }

    function test_deleteAndHideAskFirst_data() {
        return [
            { tag: "manual", row: row({ name: "m", manual: true }), title: "Delete Console", call: "deleteHost", args: [0] },
            { tag: "discovered unregistered", row: row({ name: "d", mac: "0a0b0c0d0e0f", discovered: true }), title: "Hide Console", call: "hideHost", args: ["0a0b0c0d0e0f", "d"] },
            { tag: "registered discovered", row: row({ name: "r", registered: true, discovered: true }), title: "", call: "", args: [] },
        ];
    }
    function test_deleteAndHideAskFirst(data) {
        const root = makeRoot(() => { Rovend.hosts = [data.row]; });
        keyClick(Qt.Key_No);
        if (!data.title) {
            wait(50);
            verify(!root.confirmPrompt.visible);
            return;
        }
        tryVerify(() => root.confirmPrompt.opened, 30000);
        compare(root.confirmPrompt.title, data.title);
        if (data.call === "hideHost")
            compare(root.confirmPrompt.text, "Are you sure you want to hide this console?\n\nNote: You can unhide from the Consoles section of the Settings under Hidden Consoles");
        keyClick(Qt.Key_Return);
        tryVerify(() => !root.confirmPrompt.visible, 30000);
        const calls = Rovend.callsNamed(data.call);
        compare(calls.length, 1);
        compare(calls[0].args, data.args);
    }

    function test_keys() {
        let quits = 0;
        const root = makeRoot(() => { Rovend.hosts = [row({ name: "r", registered: true })]; });
        root.quitProgram = () => { quits += 1; };
        keyClick(Qt.Key_PageDown);
        compare(Rovend.callsNamed("refreshPsnToken").length, 0, "no token stored");
        Rovend.settings.psnAuthToken = "token";
        keyClick(Qt.Key_PageDown, Qt.ShiftModifier);
        compare(Rovend.callsNamed("refreshPsnToken").length, 0, "only without modifiers");
        keyClick(Qt.Key_PageDown);
        compare(Rovend.callsNamed("refreshPsnToken").length, 1);

        keyClick(Qt.Key_Escape);
        tryVerify(() => root.confirmPrompt.opened, 30000);
        compare(root.confirmPrompt.title, "Quit");
        compare(root.confirmPrompt.text, "Are you sure you want to quit?");
        keyClick(Qt.Key_Escape);
        tryVerify(() => !root.confirmPrompt.visible, 30000);
        compare(quits, 0);
        keyClick(Qt.Key_Escape);
        tryVerify(() => root.confirmPrompt.opened, 30000);
        keyClick(Qt.Key_Return);
        tryVerify(() => !root.confirmPrompt.visible, 30000);
        compare(quits, 1);

        keyClick(Qt.Key_F2, Qt.ControlModifier);
        compare(root.stackView.depth, 1);
        keyClick(Qt.Key_F2);
        tryVerify(() => root.stackView.depth === 2 && !root.stackView.busy, 30000);
        compare(root.stackView.currentItem.title, "Add Manual Console");
        root.closeDialog();
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 30000);
        keyClick(Qt.Key_PageUp);
        tryVerify(() => root.stackView.depth === 2 && !root.stackView.busy, 30000);
        compare(root.stackView.currentItem.consoleIndex, 0);
    }

    function test_discoverySwitch() {
        const root = makeRoot();
        const button = findChild(root.stackView.currentItem, "discoveryButton");
        verify(button.checked);
        mouseClick(button);
        compare(Rovend.discoveryEnabled, false);
        verify(!button.checked);
        compare(button.icon.source.toString(), "qrc:/icons/discover-off-24px.svg");
    }

    // First-start offers: at most once a run, never with an automatic connection or a direct stream.
    function test_firstStartOffers_data() {
        return [
            { tag: "steam offer", steam: true, remote: false, autoConnect: false, direct: false, title: "Official Steam artwork + controller layout" },
            { tag: "internet offer", steam: false, remote: true, autoConnect: false, direct: false, title: "Remote Play via PSN" },
            { tag: "direct stream", steam: true, remote: true, autoConnect: false, direct: true, title: "" },
            { tag: "nothing asked", steam: false, remote: false, autoConnect: false, direct: false, title: "" },
        ];
    }
    function test_firstStartOffers(data) {
        const root = makeRoot(() => {
            Rovend.settings.addSteamShortcutAsk = data.steam;
            Rovend.settings.remotePlayAsk = data.remote;
            Rovend.window.directStream = data.direct;
        });
        if (!data.title) {
            wait(100);
            verify(!root.remindPrompt.visible);
            compare(root.initialAsk, !data.direct);
            return;
        }
        tryVerify(() => root.remindPrompt.opened, 30000);
        compare(root.remindPrompt.title, data.title);
        verify(root.initialAsk);
        // "Remind Me Later" (the Yes key) keeps the offer for the next run.
        keyClick(Qt.Key_Yes);
        tryVerify(() => !root.remindPrompt.visible, 30000);
        compare(Rovend.settings.addSteamShortcutAsk, data.steam);
        compare(Rovend.settings.remotePlayAsk, data.remote);
        // The page shown again in the same run asks nothing.
        root.showMainView();
        tryVerify(() => !root.stackView.busy, 30000);
        wait(100);
        verify(!root.remindPrompt.visible);
    }

    function test_steamOfferDeclinedGoesOnToTheInternetOffer_data() {
        return [
            { tag: "credentials missing", creds: false, offer: true },
            { tag: "credentials stored", creds: true, offer: false },
        ];
    }
    function test_steamOfferDeclinedGoesOnToTheInternetOffer(data) {
        const root = makeRoot(() => {
            Rovend.settings.addSteamShortcutAsk = true;
            Rovend.settings.remotePlayAsk = true;
            if (data.creds) {
                Rovend.settings.psnRefreshToken = "r";
                Rovend.settings.psnAuthToken = "a";
                Rovend.settings.psnAuthTokenExpiry = "e";
                Rovend.settings.psnAccountId = "i";
            }
        });
        tryVerify(() => root.remindPrompt.opened, 30000);
        keyClick(Qt.Key_Escape);
        compare(Rovend.settings.addSteamShortcutAsk, false, "No switches the Steam offer off");
        if (data.offer) {
            tryVerify(() => root.remindPrompt.opened && root.remindPrompt.remotePlay, 30000);
            compare(root.remindPrompt.title, "Remote Play via PSN");
            keyClick(Qt.Key_Escape);
            tryVerify(() => !root.remindPrompt.visible, 30000);
            compare(Rovend.settings.remotePlayAsk, false);
        } else {
            tryVerify(() => !root.remindPrompt.visible, 30000);
            compare(Rovend.settings.remotePlayAsk, false, "nothing to offer");
        }
    }

    function test_autoConnectStartsOnTheWaitingPageWithoutOffers() {
        const root = makeRoot(() => {
            Rovend.autoConnect = true;
            Rovend.settings.addSteamShortcutAsk = true;
        });
        compare(root.stackView.currentItem.objectName, "autoConnectView");
        wait(100);
        verify(!root.remindPrompt.visible);
        compare(root.initialAsk, false);
    }
}
