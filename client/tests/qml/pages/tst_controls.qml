import QtQuick
import QtTest
import "qrc:/controls" as C

// The common controls' keys: moving along the focus chain, Return, and the text field's editing.
TestCase {
    id: testCase
    name: "Controls"
    width: 800
    height: 600
    when: windowShown
    visible: true

    Component {
        id: column
        Column {
            property int clicks: 0
            property int outside: 0
            property int finished: 0
            property alias first: first
            property alias check: check
            property alias field: field
            property alias combo: combo
            property alias radio: radio
            property alias last: last
            Keys.onPressed: (event) => { outside += 1; }
            C.Button { id: first; objectName: "first"; text: "first"; firstInFocusChain: true; onClicked: parent.clicks += 1 }
            C.CheckBox { id: check; objectName: "check"; text: "check" }
            C.TextField { id: field; objectName: "field"; width: 200; onEditingFinished: parent.finished += 1 }
            C.ComboBox { id: combo; objectName: "combo"; model: ["a", "bb", "ccc"] }
            C.RadioButton { id: radio; objectName: "radio"; text: "radio" }
            C.Button { id: last; objectName: "last"; text: "last"; lastInFocusChain: true }
        }
    }

    function focusedName() {
        return testCase.Window.activeFocusItem ? testCase.Window.activeFocusItem.objectName : "";
    }

    function test_chainAndReturn() {
        const c = createTemporaryObject(column, testCase);
        c.first.forceActiveFocus(Qt.TabFocusReason);
        keyClick(Qt.Key_Up);
        compare(focusedName(), "first", "first in chain stays");
        compare(c.outside, 1, "and lets the key go on");
        keyClick(Qt.Key_Return);
        compare(c.clicks, 1);
        keyClick(Qt.Key_Down);
        compare(focusedName(), "check");
        keyClick(Qt.Key_Return);
        verify(c.check.checked);
        keyClick(Qt.Key_Down);
        compare(focusedName(), "field");
        keyClick(Qt.Key_Down);
        compare(focusedName(), "combo");
        keyClick(Qt.Key_Down);
        compare(focusedName(), "radio");
        keyClick(Qt.Key_Return);
        verify(c.radio.checked);
        keyClick(Qt.Key_Down);
        compare(focusedName(), "last");
        keyClick(Qt.Key_Down);
        compare(focusedName(), "last", "last in chain stays");
        keyClick(Qt.Key_Up);
        compare(focusedName(), "radio");
    }

    function test_sendOutputLetsTheKeyGoOn() {
        const c = createTemporaryObject(column, testCase);
        c.check.sendOutput = true;
        c.check.forceActiveFocus(Qt.TabFocusReason);
        const before = c.outside;
        keyClick(Qt.Key_Down);
        compare(focusedName(), "field");
        compare(c.outside, before + 1);
    }

    function test_textFieldEditing() {
        const c = createTemporaryObject(column, testCase);
        c.field.forceActiveFocus(Qt.TabFocusReason);
        verify(c.field.readOnly);
        keyClick(Qt.Key_A);
        compare(c.field.text, "", "read-only at first");
        keyClick(Qt.Key_Return);
        verify(!c.field.readOnly);
        keyClick(Qt.Key_A);
        keyClick(Qt.Key_Up);
        compare(focusedName(), "field", "arrows stay in an edited field");
        compare(c.field.text, "a");
        keyClick(Qt.Key_Escape);
        verify(c.field.readOnly);
        compare(c.finished, 1);
        keyClick(Qt.Key_Return);
        verify(!c.field.readOnly);
        keyClick(Qt.Key_Return);
        verify(c.field.readOnly, "Return ends the editing");
        keyClick(Qt.Key_Return);
        c.first.forceActiveFocus(Qt.TabFocusReason);
        verify(c.field.readOnly, "read-only again when focus leaves");
        mouseClick(c.field);
        verify(!c.field.readOnly, "a click edits");
    }

    function test_comboBoxReturnOpensAndPicks() {
        const c = createTemporaryObject(column, testCase);
        c.combo.forceActiveFocus(Qt.TabFocusReason);
        keyClick(Qt.Key_Return);
        tryVerify(() => c.combo.popup.opened, 30000);
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Return);
        tryVerify(() => !c.combo.popup.visible, 30000);
        compare(c.combo.currentIndex, 2);
        compare(focusedName(), "combo");
        keyClick(Qt.Key_Up);
        compare(focusedName(), "field");
    }
}
