import QtQuick
import QtQuick.Controls as QQC
import QtTest
import org.mervale.rovending
import rovending.test

// The controller mapping page over the real back-end and a virtual pad: picking the pad, capturing an input into a
// slot, OK storing the mapping into the settings and SDL, and leaving without OK dropping the edit.
TestCase {
    id: testCase
    name: "MappingPage"
    width: 1600
    height: 900
    when: windowShown
    visible: true

    // SDL's game-controller button numbers of the virtual pad.
    readonly property int padA: 0
    readonly property int padX: 2

    Item {
        id: root
        anchors.fill: parent
        function closeDialog() {
            stack.pop();
        }
        QQC.StackView {
            id: stack
            anchors.fill: parent
            initialItem: Item {}
        }
    }

    function tap(button) {
        Pad.press(button, true);
        Pad.press(button, false);
    }
    function openPage() {
        Rovend.beginControllerMapping(false);
        tap(padA);
        tryVerify(() => Rovend.controllerMappingInProgress, 10000);
        stack.push("qrc:/ControllerMappingDialog.qml");
        tryVerify(() => stack.depth === 2 && !stack.busy, 5000);
        const page = stack.currentItem;
        // the test window's focus is wherever the last test left it: start from the check box
        page.analogCheckBox.forceActiveFocus();
        tryVerify(() => page.analogCheckBox.activeFocus, 5000);
        return page;
    }
    function cleanup() {
        if (Rovend.controllerMappingInProgress)
            Rovend.controllerMappingQuit();
        tryVerify(() => !stack.busy, 5000);
        if (stack.depth > 1)
            stack.pop(null, QQC.StackView.Immediate);
        tryVerify(() => stack.depth === 1 && !stack.busy, 5000);
    }

    function test_theRealSurface() {
        compare(Rovend.controllers.length, 1);
        verify(!Rovend.controllers[0].dualSense);
        verify(Rovend.controllers[0].playStation !== undefined);
        const page = openPage();
        compare(page.title, Rovend.currentControllerType);
        verify(Rovend.currentControllerType.length > 0);
        compare(Rovend.currentControllerMapping.length, 23);
        compare(page.slotButton(0, 0).text, "b0");
        compare(page.slotButton(0, 1).text, "", "Cross has one input");
        verify(!page.buttonEnabled);
    }

    function test_captureThenOkStoresTheMapping() {
        const page = openPage();
        keyClick(Qt.Key_Right);
        verify(page.slotButton(0, 0).activeFocus);
        keyClick(Qt.Key_Return);
        tryVerify(() => page.capturePrompt.opened, 5000);
        tap(padX);
        tryVerify(() => !page.capturePrompt.visible, 10000);
        compare(page.slotButton(0, 0).text, "b2");
        compare(page.slotButton(2, 0).text, "", "Box gave its input up");
        verify(Rovend.controllerMappingAltered);
        verify(page.buttonEnabled);
        keyClick(Qt.Key_Menu);
        tryVerify(() => stack.depth === 1 && !stack.busy, 5000);
        verify(!Rovend.controllerMappingInProgress);
        const stored = Pad.storedMapping();
        verify(stored.indexOf(",a:b2,") >= 0, stored);
        verify(stored.indexOf("x:b2") < 0, stored);
        verify(Pad.sdlMapping().indexOf(",a:b2,") >= 0, Pad.sdlMapping());
        // back to the pad's own mapping for the next test
        Rovend.beginControllerMapping(true);
        tap(padA);
        tryVerify(() => Rovend.controllerMappingInProgress, 10000);
        Rovend.controllerMappingReset();
        compare(Pad.storedMapping(), "");
    }

    function test_leavingWithoutOkDropsTheEdit() {
        const page = openPage();
        page.slotButton(0, 1).forceActiveFocus();
        keyClick(Qt.Key_Return);
        tryVerify(() => page.capturePrompt.opened, 5000);
        tap(padX);
        tryVerify(() => !page.capturePrompt.visible, 10000);
        verify(Rovend.controllerMappingAltered);
        keyClick(Qt.Key_Escape);
        tryVerify(() => stack.depth === 1 && !stack.busy, 5000);
        // leaving without OK ends the mapping when the popped page is destroyed, which comes after its transition
        tryVerify(() => !Rovend.controllerMappingInProgress, 10000);
        compare(Pad.storedMapping(), "");
        verify(Pad.sdlMapping().indexOf(",a:b0,") >= 0, Pad.sdlMapping());
    }

    function test_closingTheCaptureWithoutInputLeavesTheSlot() {
        const page = openPage();
        page.slotButton(1, 0).forceActiveFocus();
        keyClick(Qt.Key_Return);
        tryVerify(() => page.capturePrompt.opened, 5000);
        keyClick(Qt.Key_Escape);
        tryVerify(() => !page.capturePrompt.visible, 5000);
        // the listening stopped: a press now changes nothing
        tap(padX);
        wait(100);
        compare(page.slotButton(1, 0).text, "b1");
        verify(!Rovend.controllerMappingAltered);
        verify(page.slotButton(1, 0).activeFocus);
    }
}
