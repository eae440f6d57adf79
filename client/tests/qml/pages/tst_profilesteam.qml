import QtQuick
import QtTest
import org.mervale.rovending

// The profile page and the Steam shortcut page.
TestCase {
    id: testCase
    name: "ProfileAndSteamPages"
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
    function okButton(page) {
        return findChild(page, "okButton");
    }

    // OK's text and state for each choice, first match winning.
    function test_profileChoices_data() {
        return [
            { tag: "default while default", active: "", pick: "default", text: "Switch Profile", enabled: false, del: false, name: false },
            { tag: "default while p2", active: "p2", pick: "default", text: "Switch Profile", enabled: true, del: false, name: false, stored: "" },
            { tag: "the active profile", active: "p2", pick: "p2", text: "Switch Profile", enabled: false, del: false, name: false },
            { tag: "another profile", active: "", pick: "p3", text: "Switch Profile", enabled: true, del: true, name: false, stored: "p3" },
            { tag: "delete another", active: "p2", pick: "p3", check: true, text: "Delete Profile", enabled: true, del: true, name: false, deleted: "p3" },
            { tag: "create", active: "", pick: "create new profile", typed: "  p4 ", text: "Create Profile", enabled: true, del: false, name: true, stored: "p4" },
            { tag: "create blank", active: "", pick: "create new profile", typed: "   ", text: "Create Profile", enabled: false, del: false, name: true },
        ];
    }
    function test_profileChoices(data) {
        const root = makeRoot(() => {
            Rovend.settings.profiles = ["default", "p2", "p3", "create new profile"];
            Rovend.settings.currentProfile = data.active;
        });
        const page = openPage(root, () => root.showProfileDialog());
        compare(page.profileBox.currentIndex, data.active === "" ? 0 : 1, "starts at the active profile");
        page.profileBox.currentIndex = Rovend.settings.profiles.indexOf(data.pick);
        compare(page.deleteBox.visible, data.del);
        compare(page.nameField.visible, data.name);
        if (data.check)
            page.deleteBox.checked = true;
        if (data.typed !== undefined)
            page.nameField.text = data.typed;
        compare(okButton(page).text, data.text);
        compare(page.buttonEnabled, data.enabled);
        compare(page.profileBox.lastInFocusChain, data.pick === "default" || data.pick === data.active);
        if (!data.enabled)
            return;
        page.pressOk();
        if (data.deleted !== undefined) {
            compare(Rovend.settings.callsNamed("deleteProfile")[0].args, [data.deleted]);
            compare(Rovend.settings.currentProfile, data.active);
        } else {
            compare(Rovend.settings.currentProfile, data.stored);
        }
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 30000, "the page is popped");
    }

    function test_steamDefaults_data() {
        return [
            { tag: "default profile", profile: "", name: "rovend-ng", options: "" },
            { tag: "profile p2", profile: "p2", name: "rovend-ng p2", options: "--profile=p2" },
        ];
    }
    function test_steamDefaults(data) {
        const root = makeRoot(() => { Rovend.settings.currentProfile = data.profile; });
        const page = openPage(root, () => root.showSteamShortcutDialog(false));
        compare(page.title, "Create Non-Steam Game");
        compare(okButton(page).text, "Create");
        compare(page.nameField.text, data.name);
        compare(page.optionsField.text, data.options);
        Rovend.settings.chosenSteamPath = "/games/Steam";
        findChild(page, "chooseSteamBasePath").clicked();
        compare(findChild(page, "steamBasePath").text, "/games/Steam");
        page.nameField.text = "  " + data.name + " ";
        page.pressOk();
        compare(Rovend.callsNamed("createSteamShortcut")[0].args, [data.name, data.options, "/games/Steam"]);
        verify(!page.buttonEnabled, "OK is off while the creation runs");
        page.nameField.text = "   ";
        Rovend.lastCallback("[I] Added Steam entry: x", true, true);
        verify(!page.buttonEnabled, "a blank name keeps OK off");
        page.nameField.text = "x";
        verify(page.buttonEnabled);
    }

    function test_steamSuccessAsksForARestartAndClosesThePage() {
        const root = makeRoot(() => { Rovend.settings.addSteamShortcutAsk = true; });
        const page = openPage(root, () => root.showSteamShortcutDialog(false));
        page.pressOk();
        tryVerify(() => page.logPrompt.opened, 30000);
        Rovend.lastCallback("[I] Adding Steam entry rovend-ng", true, false);
        compare(findChild(page.logPrompt.contentItem, "logButton").text, "Cancel");
        Rovend.lastCallback("[I] Added Steam entry: rovend-ng", true, true);
        compare(page.logPrompt.log, "[I] Adding Steam entry rovend-ng\n[I] Added Steam entry: rovend-ng\n");
        compare(findChild(page.logPrompt.contentItem, "logButton").text, "Close");
        verify(!Rovend.settings.addSteamShortcutAsk, "the first-start offer is not made again");
        keyClick(Qt.Key_Return);
        tryVerify(() => page.restartPrompt.opened, 30000);
        compare(page.restartPrompt.title, "Please Restart Steam");
        compare(findChild(page.restartPrompt.contentItem, "restartText").text, "In order for rovend-ng to appear in Steam,\nSteam must be restarted!");
        keyClick(Qt.Key_Escape);
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 30000);
    }

    function test_steamFailureKeepsThePageAndTheOffer() {
        const root = makeRoot(() => { Rovend.settings.addSteamShortcutAsk = true; });
        const page = openPage(root, () => root.showSteamShortcutDialog(false));
        page.pressOk();
        tryVerify(() => page.logPrompt.opened, 30000);
        Rovend.lastCallback("[I] Read 3 Steam shortcuts", true, false);
        Rovend.lastCallback("[E] Cannot write shortcuts.vdf", false, true);
        verify(!page.succeeded);
        verify(Rovend.settings.addSteamShortcutAsk, "the offer returns next start");
        keyClick(Qt.Key_Return);
        tryVerify(() => !page.logPrompt.visible, 30000);
        wait(50);
        verify(!page.restartPrompt.visible, "no restart prompt after a failure");
        compare(root.stackView.depth, 2, "the page stays");
    }

    // Opened from the first-start reminder, closing the page makes the internet offer while it is still due.
    function test_steamFromTheReminder_data() {
        return [
            { tag: "offer due, signed out", ask: true, creds: "", remind: true, askAfter: true },
            { tag: "offer due, signed in", ask: true, creds: "x", remind: false, askAfter: false },
            { tag: "offer made already", ask: false, creds: "", remind: false, askAfter: false },
        ];
    }
    function test_steamFromTheReminder(data) {
        const root = makeRoot(() => {
            Rovend.settings.remotePlayAsk = data.ask;
            Rovend.settings.psnRefreshToken = data.creds;
            Rovend.settings.psnAuthToken = data.creds;
            Rovend.settings.psnAuthTokenExpiry = data.creds;
            Rovend.settings.psnAccountId = data.creds;
        });
        // The start page's own first-start offer (made when it shows) is closed first: only the page's offer counts.
        tryVerify(() => root.initialAsk, 30000);
        if (root.remindPrompt.visible) {
            root.remindPrompt.close();
            tryVerify(() => !root.remindPrompt.visible, 30000);
        }
        Rovend.settings.remotePlayAsk = data.ask;
        const page = openPage(root, () => root.showSteamShortcutDialog(true));
        keyClick(Qt.Key_Escape);
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 30000);
        if (data.remind)
            tryVerify(() => root.remindPrompt.opened, 30000);
        else
            verify(!root.remindPrompt.visible);
        compare(Rovend.settings.remotePlayAsk, data.askAfter);
    }
}
