import QtQuick
import QtTest
import org.mervale.rovending

// The registration, manual console and console PIN pages.
TestCase {
    id: testCase
    name: "ConsolePages"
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
    function fill(field, text) {
        field.text = text;
    }

    function test_registration_data() {
        return [
            { tag: "ps5 by account id", host: " 10.0.0.7 ", ps5: true, target: null, account: " AAAAAAAAAAA= ", online: "", pin: "12345678", cpin: "",
              enabled: true, args: ["10.0.0.7", "AAAAAAAAAAA=", "12345678", "", false, 1000100] },
            { tag: "broadcast ps4", host: "255.255.255.255", ps5: false, target: null, account: "AAAAAAAAAAA=", online: "", pin: "12345678", cpin: "1234",
              enabled: true, args: ["255.255.255.255", "AAAAAAAAAAA=", "12345678", "1234", true, 1000] },
            { tag: "old firmware needs the online id", host: "h", ps5: false, target: 800, account: "AAAAAAAAAAA=", online: "", pin: "12345678", cpin: "",
              enabled: false },
            { tag: "old firmware with online id", host: "h", ps5: false, target: 800, account: "", online: " Name ", pin: "12345678", cpin: "",
              enabled: true, args: ["h", "Name", "12345678", "", false, 800] },
            { tag: "firmware 7", host: "h", ps5: false, target: 900, account: "AAAAAAAAAAA=", online: "", pin: "12345678", cpin: "",
              enabled: true, args: ["h", "AAAAAAAAAAA=", "12345678", "", false, 900] },
            { tag: "three-digit console pin", host: "h", ps5: true, target: null, account: "AAAAAAAAAAA=", online: "", pin: "12345678", cpin: "123",
              enabled: false },
            { tag: "seven-digit pin", host: "h", ps5: true, target: null, account: "AAAAAAAAAAA=", online: "", pin: "1234567", cpin: "",
              enabled: false },
            { tag: "blank host", host: "  ", ps5: true, target: null, account: "AAAAAAAAAAA=", online: "", pin: "12345678", cpin: "",
              enabled: false },
        ];
    }
    function test_registration(data) {
        const root = makeRoot();
        const page = openPage(root, () => root.showRegistDialog(data.host, data.ps5));
        compare(page.title, "Register Console");
        compare(page.target, data.ps5 ? 1000100 : 1000);
        if (data.target !== null)
            page.selectTarget(data.target);
        compare(page.onlineIdField.visible, data.target === 800);
        compare(page.accountIdField.visible, data.target !== 800);
        fill(page.accountIdField, data.account);
        fill(page.onlineIdField, data.online);
        fill(page.pinField, data.pin);
        fill(page.consolePinField, data.cpin);
        compare(page.buttonEnabled, data.enabled);
        if (!data.enabled)
            return;
        keyClick(Qt.Key_Menu);
        const calls = Rovend.callsNamed("registerHost");
        compare(calls.length, 1);
        compare(calls[0].args, data.args);
        tryVerify(() => page.logPrompt.opened, 30000);
    }

    function test_registrationLogAndItsClose() {
        const root = makeRoot();
        const page = openPage(root, () => root.showRegistDialog("10.0.0.7", true));
        fill(page.accountIdField, "AAAAAAAAAAA=");
        fill(page.pinField, "12345678");
        Rovend.registerResult = false;
        keyClick(Qt.Key_Menu);
        wait(50);
        verify(!page.logPrompt.visible, "a registration that did not start opens no log");
        Rovend.registerResult = true;
        keyClick(Qt.Key_Menu);
        tryVerify(() => page.logPrompt.opened, 30000);
        Rovend.lastCallback("first <b>line</b>", true, false);
        Rovend.lastCallback("second", true, false);
        compare(page.logPrompt.log, "first <b>line</b>\nsecond\n");
        compare(findChild(page.logPrompt.contentItem, "logButton").text, "Cancel");
        keyClick(Qt.Key_Return);
        verify(page.logPrompt.visible, "Return closes only once done");
        Rovend.lastCallback("", true, true);
        compare(findChild(page.logPrompt.contentItem, "logButton").text, "Close");
        compare(page.logPrompt.log, "first <b>line</b>\nsecond\n");
        keyClick(Qt.Key_Return);
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 30000);
        compare(Rovend.calls.filter(c => c.name !== "registerHost").length, 0, "nothing is stopped");
    }

    function test_registrationCancelledAtOnceClosesThePage() {
        const root = makeRoot();
        const page = openPage(root, () => root.showRegistDialog("10.0.0.7", true));
        fill(page.accountIdField, "AAAAAAAAAAA=");
        fill(page.pinField, "12345678");
        keyClick(Qt.Key_Menu);
        tryVerify(() => page.logPrompt.opened, 30000);
        keyClick(Qt.Key_Escape);
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 30000);
    }

    function test_storedAccountIdFillsTheFieldAndHidesTheLookups() {
        const root = makeRoot(() => { Rovend.settings.psnAccountId = "BBBBBBBBBBA="; });
        const page = openPage(root, () => root.showRegistDialog("h", true));
        compare(page.accountIdField.text, "BBBBBBBBBBA=");
        verify(!findChild(page, "loginButton").visible);
        verify(!findChild(page, "lookupButton").visible);
        verify(page.accountIdField.echoMode === TextInput.Normal);
        Rovend.settings.streamerMode = true;
        verify(page.accountIdField.echoMode === TextInput.Password);
        verify(page.hostField.echoMode === TextInput.Password);
    }

    // Without the account's sign-in or lookup service the Register page offers only the account-id field, and says why.
    function test_registerPageOfABuildWithoutServices_data() {
        return [
            { tag: "neither", signIn: false, lookup: "", login: false, lookupShown: false,
              text: "This build has no PSN sign-in or lookup service: enter the account ID (Base64) by hand." },
            { tag: "no sign-in", signIn: false, lookup: "https://127.0.0.1:1", login: false, lookupShown: true,
              text: "This build has no PSN sign-in service." },
            { tag: "no lookup", signIn: true, lookup: "", login: true, lookupShown: false,
              text: "This build has no PSN lookup service." },
            { tag: "both", signIn: true, lookup: "https://127.0.0.1:1", login: true, lookupShown: true, text: "" },
        ];
    }
    function test_registerPageOfABuildWithoutServices(data) {
        const root = makeRoot(() => {
            Rovend.psnSignInAvailable = data.signIn;
            Rovend.settings.psnLookupUrl = data.lookup;
        });
        const page = openPage(root, () => root.showRegistDialog("h", true));
        compare(findChild(page, "loginButton").visible, data.login);
        compare(findChild(page, "lookupButton").visible, data.lookupShown);
        const note = findChild(page, "noPsnServices");
        compare(note.text, data.text);
        compare(note.visible, data.text !== "");
        verify(page.accountIdField.visible);
    }

    function test_lookupGivesTheAccountIdBack() {
        const root = makeRoot();
        const page = openPage(root, () => root.showRegistDialog("h", true));
        mouseClick(findChild(page, "loginButton"));
        tryVerify(() => root.stackView.depth === 3 && !root.stackView.busy, 30000);
        const login = root.stackView.currentItem;
        verify(login.login);
        login.callback("CCCCCCCCCCA=");
        compare(page.accountIdField.text, "CCCCCCCCCCA=");
    }

    function test_manualConsoleEntries_data() {
        return [
            { tag: "none registered", registered: [], streamer: false, entries: ["Register on first Connection"], index: 0, position: 0 },
            { tag: "two registered", registered: [{ mac: "a1b2c3d4e5f6", name: "One" }, { mac: "0a0b0c0d0e0f", name: "Two" }], streamer: false,
              entries: ["Select an Option", "a1b2c3d4e5f6 (One)", "0a0b0c0d0e0f (Two)", "Register on first Connection"], index: 2, position: 1 },
            { tag: "streamer mode", registered: [{ mac: "a1b2c3d4e5f6", name: "One" }], streamer: true,
              entries: ["Select an Option", "hidden (One)", "Register on first Connection"], index: 2, position: 1 },
        ];
    }
    function test_manualConsoleEntries(data) {
        const root = makeRoot(() => {
            Rovend.settings.registeredHosts = data.registered;
            Rovend.settings.streamerMode = data.streamer;
        });
        const page = openPage(root, () => root.showManualHostDialog());
        compare(page.title, "Add Manual Console");
        const box = page.consoleBox;
        compare(box.count, data.entries.length);
        for (let i = 0; i < data.entries.length; ++i)
            compare(box.textAt(i), data.entries[i]);
        fill(page.hostField, " host.example ");
        compare(page.buttonEnabled, data.registered.length === 0, "no choice made yet unless there is only one");
        box.currentIndex = data.index;
        verify(page.buttonEnabled);
        fill(page.hostField, "  ");
        verify(!page.buttonEnabled);
        fill(page.hostField, " host.example ");
        keyClick(Qt.Key_Menu);
        compare(Rovend.callsNamed("addManualHost")[0].args, [data.position, "host.example"]);
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 30000);
    }

    function test_consolePin_data() {
        return [
            { tag: "four digits", text: "0042", enabled: true },
            { tag: "three digits", text: "004", enabled: false },
            { tag: "letters", text: "12a4", enabled: false },
            { tag: "empty", text: "", enabled: false },
        ];
    }
    function test_consolePin(data) {
        const root = makeRoot(() => { Rovend.hosts = [{ display: true, name: "r", registered: true }]; });
        const page = openPage(root, () => root.showConsolePinDialog(3));
        compare(page.title, "Set console pin");
        compare(page.consoleIndex, 3);
        page.pinField.forceActiveFocus();
        for (const c of data.text)
            keyClick(c);
        compare(page.buttonEnabled, data.enabled);
        keyClick(Qt.Key_Return);
        if (!data.enabled) {
            compare(Rovend.callsNamed("setConsolePin").length, 0);
            return;
        }
        compare(Rovend.callsNamed("setConsolePin")[0].args, [3, data.text]);
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 30000);
    }
}
