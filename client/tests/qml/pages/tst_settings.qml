import QtQuick
import QtTest
import org.mervale.rovending

// The settings page's frame (client/qml/SettingsDialog.qml): the tabs, PageUp and PageDown, the first control
// focused on each tab, and a long tab kept scrolled to the focused control.
SettingsCase {
    name: "SettingsPage"

    // The frame: tab order, PageUp and PageDown, the first control focused on each tab.
    function test_tabsAndTheirFirstControls() {
        const root = makeRoot();
        const page = openSettings(root);
        compare(page.tabBar.count, 9);
        const names = [];
        for (let i = 0; i < 9; ++i)
            names.push(page.tabBar.itemAt(i).text);
        compare(names, ["General", "Video", "Stream", "Audio/Wifi", "Consoles", "Keys", "Controllers", "Remote", "Config"]);
        compare(page.buttonVisible, false);
        compare(page.header, "* Defaults in () to right of value or marked with (Default)");
        const firsts = ["disconnectAction", "decoder", "selectedConsole", "audioOutDevice", "registerNew", "resetAllKeys",
                        "changeControllerMapping", "loginToPsn", "manageProfiles"];
        tryVerify(() => focused() && focused().objectName === firsts[0], 30000);
        keyClick(Qt.Key_PageUp);
        compare(page.tabBar.currentIndex, 0, "PageUp on the first tab does nothing");
        for (let i = 1; i < 9; ++i) {
            keyClick(Qt.Key_PageDown);
            compare(page.tabBar.currentIndex, i);
            tryVerify(() => focused() && focused().objectName === firsts[i], 30000, "tab " + i + " focuses " + firsts[i]);
        }
        keyClick(Qt.Key_PageDown);
        compare(page.tabBar.currentIndex, 8, "PageDown on the last tab does nothing");
        keyClick(Qt.Key_PageUp, Qt.ShiftModifier);
        compare(page.tabBar.currentIndex, 8, "only without modifiers");
    }

    // A long tab keeps the focused control inside the visible part while keys move through it.
    function test_focusedControlKeptInView() {
        const root = makeRoot(() => {
            const many = [];
            for (let i = 0; i < 60; ++i)
                many.push({ buttonName: "B" + i, buttonValue: 1 << (i % 16), keyName: "K" + i });
            Rovend.settings.controllerMapping = many;
        });
        const page = openSettings(root, 5);
        const area = page.currentArea;
        tryVerify(() => focused() && focused().objectName === "resetAllKeys", 30000);
        verify(area.contentHeight > area.height, "the tab is higher than its area");
        for (let i = 0; i < 20; ++i) {
            keyClick(Qt.Key_Down);
            const item = focused();
            const top = item.mapToItem(area.contentItem, 0, 0).y;
            verify(top >= area.contentY - 1 && top + item.height <= area.contentY + area.height + 1,
                   "cell " + item.objectName + " at " + top + " within " + area.contentY + ".." + (area.contentY + area.height));
        }
        compare(focused().objectName, "keyB57");
        verify(area.contentY > 0);
        keyClick(Qt.Key_PageDown);
        keyClick(Qt.Key_PageUp);
        const reset = control(page, "resetAllKeys");
        tryVerify(() => focused() === reset && reset.mapToItem(area.contentItem, 0, 0).y >= area.contentY
                        && area.contentY < reset.height, 30000, "the first control is scrolled into view: " + area.contentY);
    }
}
