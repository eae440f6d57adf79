import QtQuick
import QtTest
import org.mervale.rovending
import rovending.facade

// The Steam shortcut page through the real back-end into Steam folders made by the test: the entry added and then
// updated beside another program's entry, and the failures that leave the page, the files and the first-start offer.
TestCase {
    id: testCase
    name: "SteamShortcutOverTheBackEnd"
    width: 1600
    height: 900
    when: windowShown
    visible: true

    property Component mainComponent: Qt.createComponent("qrc:/Main.qml")

    function makeRoot() {
        const root = createTemporaryObject(mainComponent, testCase);
        verify(root, mainComponent.errorString());
        tryVerify(() => root.stackView.currentItem !== null && !root.stackView.busy, 10000);
        return root;
    }
    function openSteamPage(root) {
        root.showSteamShortcutDialog(false);
        tryVerify(() => root.stackView.depth === 2 && !root.stackView.busy, 10000);
        return root.stackView.currentItem;
    }
    // Chooses the Steam folder through the page's folder dialog, creates the entry and closes the log.
    function create(page, base, name) {
        Fixture.answerFolder(base);
        findChild(page, "chooseSteamBasePath").clicked();
        compare(findChild(page, "steamBasePath").text, base);
        if (name !== undefined)
            page.nameField.text = name;
        page.pressOk();
        tryVerify(() => page.logPrompt.opened, 10000);
        tryCompare(findChild(page.logPrompt.contentItem, "logButton"), "text", "Close", 10000);
        const log = page.logPrompt.log.split("\n").filter((line) => line !== "");
        keyClick(Qt.Key_Return);
        tryVerify(() => !page.logPrompt.visible, 10000);
        return log;
    }
    function idsOf(list) {
        return list.map((entry) => entry.id);
    }

    function test_entryAddedThenUpdatedBesideAnotherProgram() {
        const base = Fixture.makeSteam("steam-add", true, true);
        verify(base !== "");
        const other = Fixture.shortcuts(base)[0];
        compare(other.name, "Other Game");
        Rovend.settings.addSteamShortcutAsk = true;
        const root = makeRoot();
        let page = openSteamPage(root);

        let log = create(page, base);
        compare(log[log.length - 1], "[I] Added Steam entry: rovend-ng");
        verify(log.indexOf("[I] Adding Steam entry rovend-ng") >= 0, log.join("|"));
        verify(log.every((line) => !line.startsWith("[E]")), log.join("|"));
        let list = Fixture.shortcuts(base);
        compare(list.length, 2);
        compare(list[0], other, "the other program's entry is kept");
        compare([list[1].name, list[1].exe, list[1].options], ["rovend-ng", Fixture.programPath(), ""]);
        const added = list[1].id;
        compare(Fixture.artwork(base), [added + ".png", added + "_hero.png", added + "_icon.png", added + "_logo.png", added + "p.png"]);
        verify(Fixture.controllerConfig(base).indexOf("\"rovend-ng\"") >= 0, Fixture.controllerConfig(base));
        verify(Fixture.controllerConfig(base).indexOf("\"3049833406\"") >= 0);
        compare(Fixture.reloaded("", "addSteamShortcutAsk"), false, "the first-start offer is not made again");
        tryVerify(() => page.restartPrompt.opened, 10000);
        keyClick(Qt.Key_Escape);
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 10000);

        // The same program and options under a new name: the entry is replaced in place, its old pictures go with it.
        page = openSteamPage(root);
        log = create(page, base, "Couch Play");
        verify(log.indexOf("[I] Updating Steam entry") >= 0, log.join("|"));
        compare(log[log.length - 1], "[I] Updated Steam entry: Couch Play");
        list = Fixture.shortcuts(base);
        compare(list.length, 2);
        compare(list[0], other);
        compare([list[1].name, list[1].options], ["Couch Play", ""]);
        const renamed = list[1].id;
        verify(renamed !== added);
        compare(Fixture.artwork(base), [renamed + ".png", renamed + "_hero.png", renamed + "_icon.png", renamed + "_logo.png", renamed + "p.png"]);
        tryVerify(() => page.restartPrompt.opened, 10000);
        keyClick(Qt.Key_Escape);
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 10000);
    }

    // A failure is the last message, shows no restart prompt, keeps the page and the first-start offer, and writes
    // nothing: a damaged shortcut list stays as it was.
    function test_failureWritesNothing_data() {
        return [
            { tag: "no Steam user", damaged: false, last: "[E] Steam does not exist, cannot create Steam Shortcut" },
            { tag: "damaged shortcut list", damaged: true, last: "[E] Cannot read Steam shortcuts" },
        ];
    }
    function test_failureWritesNothing(data) {
        const base = Fixture.makeSteam("steam-" + data.tag.replace(/ /g, "-"), data.damaged, false);
        let before = "";
        if (data.damaged) {
            verify(Fixture.writeFile(Fixture.shortcutsPath(base), "\u0000shortcuts\u0000\u0000 not what Steam wrote"));
            before = Fixture.fileHex(Fixture.shortcutsPath(base));
        } else {
            verify(Fixture.writeFile(base + "/userdata/readme.txt", "no user folder here"));
        }
        Rovend.settings.addSteamShortcutAsk = true;
        const root = makeRoot();
        const page = openSteamPage(root);
        const log = create(page, base);
        verify(log[log.length - 1].startsWith(data.last), log.join("|"));
        verify(!page.succeeded);
        wait(100);
        verify(!page.restartPrompt.visible, "no restart prompt after a failure");
        compare(root.stackView.depth, 2, "the page stays");
        compare(Fixture.reloaded("", "addSteamShortcutAsk"), true, "the offer returns at the next start");
        compare(Fixture.fileHex(Fixture.shortcutsPath(base)), before);
        compare(Fixture.artwork(base), []);
        compare(Fixture.controllerConfig(base), "");
    }
}
