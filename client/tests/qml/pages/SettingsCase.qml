import QtQuick
import QtTest
import org.mervale.rovending

// What the settings page's tests share (tst_settings*.qml, one file for the page's frame and one for each tab): a
// fresh main window on the stand-in back-end, the page opened on a tab, its controls found by name, and the checks
// that run over each tab's tables of controls, conditional rows and defaults.
TestCase {
    id: testCase
    width: 1600
    height: 900
    when: windowShown
    visible: true

    property Component mainComponent: Qt.createComponent("qrc:/Main.qml")
    property int quits: 0

    function makeRoot(setup) {
        Rovend.reset();
        if (setup)
            setup();
        const root = createTemporaryObject(mainComponent, testCase);
        verify(root, mainComponent.errorString());
        tryVerify(() => root.stackView.currentItem !== null && !root.stackView.busy, 30000);
        return root;
    }
    function openSettings(root, tab) {
        testCase.quits = 0;
        root.quitProgram = () => { testCase.quits += 1; };
        root.showSettingsDialog();
        tryVerify(() => root.stackView.depth === 2 && !root.stackView.busy, 30000);
        const page = root.stackView.currentItem;
        compare(page.title, "Settings");
        if (tab !== undefined)
            page.tabBar.currentIndex = tab;
        return page;
    }
    function control(page, name) {
        const item = findChild(page, name);
        verify(item, "control " + name);
        return item;
    }
    function defaultShown(page, name) {
        const label = findChild(page, name + "Default");
        return label ? label.text : "";
    }
    function choose(box, index) {
        box.activated(index);
    }
    function focused() {
        return testCase.Window.activeFocusItem;
    }

    // One plain control: what it does, what it stores, the default it shows.
    function checkControl(data) {
        const root = makeRoot(data.setup);
        const page = openSettings(root, data.tab);
        if (data.page)
            data.page(page);
        const item = control(page, data.name);
        verify(item.visible, data.name + " is shown");
        if (data.act === "choose") {
            item.activated(data.arg);
            compare(item.currentIndex, data.arg, "the box shows the choice");
        } else if (data.act === "toggle") {
            item.toggle();
            item.toggled();
            compare(item.checked, !!data.value, "the box shows the stored state");
        } else {
            item.value = data.arg;
            item.moved();
        }
        compare(Rovend.settings[data.setting], data.value);
        if (data.dflt !== undefined)
            compare(defaultShown(page, data.name), data.dflt);
        if (data.shown !== undefined)
            compare(findChild(page, data.name + "Value").text, data.shown);
    }

    // Rows shown only under a condition, and the focus chain skipping them while hidden.
    function checkConditionalRows(data) {
        const root = makeRoot(() => { Rovend.settings[data.setting] = data.off; });
        const page = openSettings(root, data.tab);
        for (const name of data.names)
            verify(!control(page, name).visible, name + " hidden");
        if (data.before) {
            control(page, data.before).forceActiveFocus();
            keyClick(Qt.Key_Down);
            compare(focused().objectName, data.after, "Down skips the hidden rows");
        }
        Rovend.settings[data.setting] = data.on;
        for (const name of data.names)
            verify(control(page, name).visible, name + " shown");
        if (data.before) {
            control(page, data.before).forceActiveFocus();
            keyClick(Qt.Key_Down);
            compare(focused().objectName, data.names[0]);
        }
    }

    // A tab of label rows is a grid of three columns: every default shown starts at the same x, also the defaults
    // of rows whose controls are custom (several boxes, a text field, a folder with a button).
    function checkDefaultsInOneColumn(data) {
        const root = makeRoot(data.setup);
        const page = openSettings(root, data.tab);
        const area = page.currentArea;
        const defaults = [];
        const collect = (item) => {
            if (item.objectName.endsWith("Default") && item.visible && item.text !== "")
                defaults.push(item);
            for (let i = 0; i < item.children.length; ++i)
                collect(item.children[i]);
        };
        collect(area.contentItem);
        verify(defaults.length >= 3, "defaults found: " + defaults.length);
        verify(defaults.some((d) => d.objectName === data.custom), data.custom);
        // Within a pixel: the layout places cells of fractional widths on whole pixels.
        const xs = () => defaults.map((d) => d.mapToItem(area.contentItem, 0, 0).x);
        const aligned = () => Math.max(...xs()) - Math.min(...xs()) <= 1;
        tryVerify(aligned, 30000);
        verify(aligned(), "defaults at " + xs().join(", "));
    }

    function hosts() {
        return [{ mac: "aabbccddeeff", ps5: true, name: "Den" }, { mac: "112233445566", ps5: false, name: "Attic" },
                { mac: "0a0b0c0d0e0f", ps5: true, name: "Office" }];
    }
}
