import QtQuick
import QtTest
import org.mervale.rovending

// The settings page's Consoles tab (client/qml/settings/ConsolesTab.qml).
SettingsCase {
    name: "SettingsConsolesTab"

    function test_autoConnectOneConsoleAtATime() {
        const root = makeRoot(() => { Rovend.settings.registeredHosts = hosts(); });
        const page = openSettings(root, 4);
        const list = control(page, "registeredConsoles");
        tryVerify(() => list.itemAtIndex(1) !== null, 30000);
        const boxes = [0, 1].map(i => control(page, "autoConnect" + i));
        boxes[0].toggle();
        boxes[0].toggled();
        compare(Rovend.settings.autoConnectMac, "aabbccddeeff");
        boxes[1].toggle();
        boxes[1].toggled();
        compare(Rovend.settings.autoConnectMac, "112233445566");
        verify(!boxes[0].checked, "checking one unchecks the other");
        verify(boxes[1].checked);
        boxes[1].toggle();
        boxes[1].toggled();
        compare(Rovend.settings.autoConnectMac, "", "unchecking stores empty text");
        const label = list.itemAtIndex(1).children[1];
        compare(label.text, "112233445566 (PS4, Attic)");
        Rovend.settings.streamerMode = true;
        compare(label.text, "hidden (PS4, Attic)");
    }

    function test_deleteAndUnhideAskFirst() {
        const root = makeRoot(() => {
            Rovend.settings.registeredHosts = hosts();
            Rovend.hiddenHosts = [{ mac: "998877665544", name: "Neighbour" }];
        });
        const page = openSettings(root, 4);
        tryVerify(() => findChild(page, "deleteConsole2") !== null && findChild(page, "unhideConsole0") !== null, 30000);
        control(page, "deleteConsole2").clicked();
        tryVerify(() => root.confirmPrompt.opened, 30000);
        compare(root.confirmPrompt.title, "Delete Console");
        compare(root.confirmPrompt.text, "Are you sure you want to delete this console?");
        root.confirmPrompt.callback();
        compare(Rovend.settings.callsNamed("deleteRegisteredHost")[0].args, [2]);
        root.confirmPrompt.close();
        tryVerify(() => !root.confirmPrompt.visible, 30000);
        control(page, "unhideConsole0").clicked();
        tryVerify(() => root.confirmPrompt.opened, 30000);
        compare(root.confirmPrompt.title, "Unhide Console");
        root.confirmPrompt.callback();
        compare(Rovend.callsNamed("unhideHost")[0].args, ["998877665544"]);
        root.confirmPrompt.close();
    }

    function test_consoleListKeys() {
        const root = makeRoot(() => {
            Rovend.settings.registeredHosts = hosts();
            Rovend.hiddenHosts = [{ mac: "998877665544", name: "Neighbour" }];
        });
        const page = openSettings(root, 4);
        tryVerify(() => focused() && focused().objectName === "registerNew", 30000);
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "autoConnect0");
        keyClick(Qt.Key_Right);
        compare(focused().objectName, "deleteConsole0");
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "deleteConsole1", "Down keeps the kind of control");
        keyClick(Qt.Key_Left);
        compare(focused().objectName, "autoConnect1");
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "unhideConsole0", "from the last registered row into the hidden list");
        keyClick(Qt.Key_Up);
        compare(focused().objectName, "autoConnect2");
    }

    function test_registerNewBroadcastsForAPS5() {
        const root = makeRoot();
        const page = openSettings(root, 4);
        control(page, "registerNew").clicked();
        tryVerify(() => root.stackView.depth === 3 && !root.stackView.busy, 30000);
        compare(root.stackView.currentItem.host, "255.255.255.255");
        verify(root.stackView.currentItem.ps5);
    }
}
