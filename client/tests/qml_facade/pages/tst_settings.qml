import QtQuick
import QtTest
import org.mervale.rovending
import rovending.facade

// The settings, renderer and profile pages over the real settings facade: what a control writes reaches the store
// files and is what the next run reads; profiles are created, switched to and deleted through the page.
TestCase {
    id: testCase
    name: "SettingsOverTheFacade"
    width: 1600
    height: 900
    when: windowShown
    visible: true

    property Component mainComponent: Qt.createComponent("qrc:/Main.qml")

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
    function closePage(root) {
        const depth = root.stackView.depth;
        root.closeDialog();
        tryVerify(() => root.stackView.depth === depth - 1 && !root.stackView.busy, 10000);
    }
    function control(page, name) {
        const item = findChild(page, name);
        verify(item, "control " + name);
        return item;
    }
    function valueOf(v) {
        return typeof v === "function" ? v() : v;
    }
    function act(item, data) {
        if (data.act === "choose") {
            item.activated(valueOf(data.arg));
        } else if (data.act === "toggle") {
            item.toggle();
            item.toggled();
        } else if (data.act === "type") {
            item.text = data.arg;
            item.editingFinished();
        } else {
            item.value = data.arg;
            item.moved();
        }
    }
    function shownValue(item, data) {
        return data.act === "choose" ? item.currentIndex : data.act === "toggle" ? item.checked
             : data.act === "type" ? item.text : item.value;
    }

    // A control of each kind on several tabs, and the renderer page's values in their own store: the stored value is
    // what the next run reads, and a page opened afresh shows it.
    function test_controlReachesTheStore_data() {
        return [
            { tag: "combo", tab: 0, name: "disconnectAction", act: "choose", arg: 1, value: 1, shown: 1 },
            { tag: "check box", tab: 0, name: "streamerMode", act: "toggle", value: true, shown: true },
            { tag: "menu button", tab: 0, name: "streamMenuShortcut3", act: "choose", arg: 16, value: 16, shown: 16 },
            { tag: "decoder by name", tab: 1, name: "decoder", act: "choose", arg: () => Rovend.settings.availableDecoders.length - 1,
              value: "auto", shown: () => Rovend.settings.availableDecoders.length - 1 },
            { tag: "custom width", tab: 1, name: "customResolutionWidth", act: "type", arg: "1234", value: 1234, shown: "1234",
              before: (page) => { control(page, "windowType").activated(1); } },
            { tag: "custom height out of range", tab: 1, name: "customResolutionHeight", act: "type", arg: "12345", value: 0, shown: "0",
              before: (page) => { control(page, "windowType").activated(1); } },
            { tag: "bitrate in kbit/s", tab: 2, name: "bitrateRemotePS5", act: "move", arg: 42, value: 42000, shown: 42 },
            { tag: "buffer size", tab: 3, name: "audioBufferSize", act: "move", arg: 3, value: 5760, shown: 3 },
            { tag: "haptics", tab: 6, name: "hapticOverride", act: "move", arg: 1.5, value: 1.5, shown: 1.5 },
            { tag: "guess count", tab: 7, name: "portGuessCount", act: "move", arg: 20, value: 20, shown: 20 },
            { tag: "sanitize log", tab: 8, name: "logSanitize", act: "toggle", value: false, shown: false },
            { tag: "renderer slider", renderer: 1, name: "placeboAntiringingStrength", act: "move", arg: 0.25, value: 0.25, shown: 0.25 },
            { tag: "renderer combo", renderer: 1, name: "placeboUpscaler", act: "choose", arg: 4, value: 4, shown: 4 },
        ];
    }
    function test_controlReachesTheStore(data) {
        const root = makeRoot();
        const open = () => {
            if (data.renderer !== undefined) {
                const page = openPage(root, () => root.showPlaceboSettingsDialog());
                page.tabs.tabBar.currentIndex = data.renderer;
                return page;
            }
            const page = openPage(root, () => root.showSettingsDialog());
            page.tabBar.currentIndex = data.tab;
            return page;
        };
        const page = open();
        if (data.before)
            data.before(page);
        const item = control(page, data.name);
        verify(item.visible, data.name + " is shown");
        act(item, data);
        compare(Rovend.settings[data.name], data.value, "the facade holds the value");
        compare(Fixture.reloaded("", data.name), data.value, "the next run reads the value");
        closePage(root);
        const again = open();
        compare(shownValue(control(again, data.name), data), valueOf(data.shown), "a new page shows the stored value");
    }

    // A new resolution stores the automatic bitrate (0) in place of a chosen one, in the store too.
    function test_resolutionResetsTheStoredBitrate() {
        const root = makeRoot();
        const page = openPage(root, () => root.showSettingsDialog());
        page.tabBar.currentIndex = 2;
        const slider = control(page, "bitrateLocalPS5");
        slider.value = 30;
        slider.moved();
        compare(Fixture.reloaded("", "bitrateLocalPS5"), 30000);
        control(page, "resolutionLocalPS5").activated(2);
        compare(Fixture.reloaded("", "resolutionLocalPS5"), 3);
        compare(Fixture.reloaded("", "bitrateLocalPS5"), 0);
        compare(slider.value, 10, "720p's automatic rate");
        compare(control(page, "bitrateLocalPS5Value").text, "10 Mbps (10 Mbps)");
    }

    // A profile made on the profile page becomes the active one with a store of its own; switching back shows the
    // default profile's values; deleting it removes it from the list and empties its store.
    function test_profileCreatedSwitchedAndDeleted() {
        const root = makeRoot();
        let page = openPage(root, () => root.showProfileDialog());
        page.profileBox.currentIndex = Rovend.settings.profiles.indexOf("create new profile");
        page.nameField.text = " couch ";
        page.pressOk();
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 10000);
        compare(Rovend.settings.currentProfile, "couch");
        compare(Fixture.reloaded("", "currentProfile"), "couch", "the next run starts in the new profile");
        compare(Fixture.reloaded("", "profiles"), ["default", "couch", "create new profile"]);

        // A value set in the new profile stays out of the default profile.
        page = openPage(root, () => root.showSettingsDialog());
        control(page, "suspendAction").activated(1);
        closePage(root);
        compare(Fixture.reloaded("couch", "suspendAction"), 1);
        compare(Fixture.reloaded("", "suspendAction"), 0);

        page = openPage(root, () => root.showProfileDialog());
        compare(page.profileBox.currentText, "couch", "the page starts at the active profile");
        verify(!page.deleteBox.visible, "the active profile is not offered for deletion");
        page.profileBox.currentIndex = 0;
        page.pressOk();
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 10000);
        compare(Rovend.settings.currentProfile, "");
        compare(Rovend.settings.suspendAction, 0, "the facade serves the default profile again");
        compare(Fixture.reloaded("", "currentProfile"), "");

        page = openPage(root, () => root.showProfileDialog());
        page.profileBox.currentIndex = Rovend.settings.profiles.indexOf("couch");
        verify(page.deleteBox.visible);
        page.deleteBox.checked = true;
        compare(findChild(page, "okButton").text, "Delete Profile");
        page.pressOk();
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 10000);
        compare(Rovend.settings.profiles, ["default", "create new profile"]);
        compare(Fixture.reloaded("", "profiles"), ["default", "create new profile"]);
        verify(!Fixture.profileStored("couch"), "the deleted profile's settings are gone");
        compare(Fixture.reloaded("couch", "suspendAction"), 0);
    }
}
