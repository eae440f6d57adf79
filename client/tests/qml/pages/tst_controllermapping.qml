import QtQuick
import QtTest
import org.mervale.rovending

// The controller mapping page against the stand-in back-end: its title and OK, the slots, the capture prompt and
// leaving the page, and the grid's key navigation.
TestCase {
    id: testCase
    name: "ControllerMapping"
    width: 1600
    height: 900
    when: windowShown
    visible: true

    property Component mainComponent: Qt.createComponent("qrc:/Main.qml")

    // The 23 console buttons with the inputs of a plain pad; Pyramid has none, Cross one, D-pad Up two.
    function rows() {
        const values = [0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000,
                        0x8000, 0x10000, 0x20000, 0x4000000, 0x8000000, 0x10000000, 0x20000000, 0x40000000];
        return values.map((value, i) => ({
            buttonName: "Button " + i,
            buttonValue: value,
            physicalButton: value === 0x8 ? [] : value === 0x40 ? ["b11", "h0.1"] : ["b" + i]
        }));
    }
    function openMapping() {
        Rovend.reset();
        Rovend.currentControllerMapping = rows();
        Rovend.currentControllerType = "Test Pad";
        Rovend.controllerMappingInProgress = true;
        const root = createTemporaryObject(mainComponent, testCase);
        verify(root, mainComponent.errorString());
        tryVerify(() => root.stackView.currentItem !== null && !root.stackView.busy, 30000);
        root.showControllerMappingDialog();
        tryVerify(() => root.stackView.depth === 2 && !root.stackView.busy, 30000);
        const page = root.stackView.currentItem;
        tryVerify(() => page.analogCheckBox.activeFocus, 30000);
        return { root: root, page: page };
    }
    function names() {
        return Rovend.calls.map(call => call.name);
    }

    function test_titleSlotsAndOk() {
        const t = openMapping();
        compare(t.page.title, "Test Pad");
        compare(t.page.buttonText, "Update Controller Mapping");
        compare(t.page.slotButton(0, 0).text, "b0");
        compare(t.page.slotButton(0, 1).text, "", "one input leaves the second slot empty");
        compare(t.page.slotButton(3, 0).text, "");
        compare(t.page.slotButton(6, 1).text, "h0.1");
        verify(!t.page.buttonEnabled, "OK waits for a change");
        keyClick(Qt.Key_Menu);
        compare(names(), []);
        Rovend.controllerMappingAltered = true;
        verify(t.page.buttonEnabled);
        keyClick(Qt.Key_Menu);
        compare(names(), ["controllerMappingApply", "controllerMappingQuit"]);
        // the edit's end closes the page, which then asks nothing more
        tryVerify(() => t.root.stackView.depth === 1 && !t.root.stackView.busy, 30000);
        compare(names(), ["controllerMappingApply", "controllerMappingQuit"]);
    }

    function test_leavingWithoutOkDropsTheEdits() {
        const t = openMapping();
        Rovend.controllerMappingAltered = true;
        keyClick(Qt.Key_Escape);
        tryVerify(() => t.root.stackView.depth === 1 && !t.root.stackView.busy, 30000);
        tryCompare(testCase, "callNames", ["controllerMappingButtonQuit", "controllerMappingQuit"].join(), 30000);
        verify(!Rovend.controllerMappingInProgress);
    }
    readonly property string callNames: Rovend.calls.map(call => call.name).join()

    function test_theAnalogCheckBoxWritesTheSetting() {
        const t = openMapping();
        keyClick(Qt.Key_Return);
        verify(Rovend.enableAnalogStickMapping);
        Rovend.enableAnalogStickMapping = false;
        verify(!t.page.analogCheckBox.checked);
    }

    function test_capturePrompt_data() {
        return [
            { tag: "an input fills the slot", close: null, input: "b7",
              calls: ["controllerMappingSelectButton", "updateButton"] },
            { tag: "Escape leaves the slot", close: "escape", input: null,
              calls: ["controllerMappingSelectButton", "controllerMappingButtonQuit"] },
            { tag: "a click outside leaves the slot", close: "outside", input: null,
              calls: ["controllerMappingSelectButton", "controllerMappingButtonQuit"] },
        ];
    }
    function test_capturePrompt(data) {
        const t = openMapping();
        // to D-pad Up's second slot: Right to the first entry, Down twice, Right to its second slot
        keyClick(Qt.Key_Right);
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Right);
        const slot = t.page.slotButton(6, 1);
        verify(slot.activeFocus);
        keyClick(Qt.Key_Return);
        tryVerify(() => t.page.capturePrompt.opened, 30000);
        compare(t.page.capturePrompt.title, "Button Capture");
        compare(findChild(t.page.capturePrompt.contentItem, "captureText").text,
                "Press any Test Pad button to map to DualSense controller button or click close");
        if (data.input !== null)
            Rovend.controllerMappingButtonSelected(data.input);
        else if (data.close === "escape")
            keyClick(Qt.Key_Escape);
        else
            mouseClick(t.root, 5, 5);
        tryVerify(() => !t.page.capturePrompt.visible, 30000);
        compare(names(), data.calls);
        if (data.input !== null)
            compare(Rovend.callsNamed("updateButton")[0].args, [0x40, "b7", 1]);
        compare(slot.text, "h0.1");
        tryVerify(() => t.page.slotButton(6, 1).activeFocus, 30000);
        compare(t.root.stackView.depth, 2, "the page stays");
        // the next prompt starts listening afresh and, closed without an input, stops it
        Rovend.calls = [];
        keyClick(Qt.Key_Return);
        tryVerify(() => t.page.capturePrompt.opened, 30000);
        keyClick(Qt.Key_Escape);
        tryVerify(() => !t.page.capturePrompt.visible, 30000);
        compare(names(), ["controllerMappingSelectButton", "controllerMappingButtonQuit"]);
    }

    // Key paths from the check box; each ends on an entry's slot, or on the check box (entry -1).
    function test_keyNavigation_data() {
        const R = Qt.Key_Right, L = Qt.Key_Left, U = Qt.Key_Up, D = Qt.Key_Down;
        return [
            { tag: "Right to the first entry", keys: [R], entry: 0, slot: 0 },
            { tag: "Down to the cell below the check box", keys: [D], entry: 2, slot: 0 },
            { tag: "Up from the second line's first cell to the check box", keys: [D, U], entry: -1, slot: 0 },
            { tag: "Up on the first line stays", keys: [R, U], entry: 0, slot: 0 },
            { tag: "Left and Right between a cell's slots", keys: [R, R, R, L], entry: 0, slot: 1 },
            { tag: "Right stops at the line's end", keys: [R, R, R, R, R, R], entry: 1, slot: 1 },
            { tag: "Left from the first entry to the check box", keys: [R, L], entry: -1, slot: 0 },
            { tag: "Left stops at the line's start", keys: [D, L, L], entry: 2, slot: 0 },
            { tag: "Up keeps the slot", keys: [D, R, R, R, U], entry: 0, slot: 1 },
            { tag: "Down keeps the slot", keys: [R, R, D], entry: 3, slot: 1 },
            { tag: "Down stops on the last line", keys: [D, D, D, D, D, D, D, D, D, D], entry: 20, slot: 0 },
            { tag: "Up from a second slot of the second line's first cell", keys: [D, R, U, L], entry: -1, slot: 0 },
        ];
    }
    function test_keyNavigation(data) {
        const t = openMapping();
        for (const key of data.keys)
            keyClick(key);
        if (data.entry < 0) {
            verify(t.page.analogCheckBox.activeFocus);
        } else {
            const slot = t.page.slotButton(data.entry, data.slot);
            verify(slot.activeFocus, "focus on " + (t.root.Window.activeFocusItem ? t.root.Window.activeFocusItem.objectName : "nothing"));
        }
        compare(t.page.capturePrompt.visible, false);
        compare(Rovend.calls.length, 0);
    }
}
