import QtQuick
import QtQuick.Controls as QQC
import org.mervale.rovending

// The settings' controller capture prompt: the next button pressed picks the controller to map; a moment after the
// mapping starts, the mapping editor opens (or, for a reset, the mapping is reset).
QQC.Dialog {
    id: controllerCapture
    // The settings page it lies on (its mapping state and the capture delay).
    required property Item dialog
    // Shown in its place for a controller that Steam manages.
    property var steamPrompt: null
    // The mapping editor is to open (the capture of a controller to map has started).
    signal mappingEditorWanted()
    property bool reset: false
    property Item opener: null
    property bool giveFocusBack: true
    // Set when the prompt closes for the Steam-managed notice: the mapping is neither quit nor armed again.
    property bool keepMapping: false
    parent: QQC.Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    modal: true
    title: qsTr("Controller Capture")
    standardButtons: QQC.Dialog.Close
    closePolicy: QQC.Popup.CloseOnPressOutside
    function start(resetMapping, button) {
        reset = resetMapping;
        opener = button;
        giveFocusBack = true;
        keepMapping = false;
        open();
    }
    onOpened: Rovend.beginControllerMapping(reset)
    onClosed: {
        if (giveFocusBack && opener)
            opener.forceActiveFocus(Qt.TabFocusReason);
        if (keepMapping)
            keepMapping = false;
        else if (dialog.quitControllerMapping)
            Rovend.controllerMappingQuit();
        else
            dialog.quitControllerMapping = true;
    }
    QQC.Label {
        text: qsTr("Choose the controller by pressing any button on the controller")
    }

    Timer {
        id: captureDelay
        interval: dialog.controllerCaptureDelay
        onTriggered: {
            if (!controllerCapture.opened)
                return;
            if (controllerCapture.reset) {
                if (!Rovend.controllerMappingDefaultMapping) {
                    dialog.quitControllerMapping = false;
                    Rovend.controllerMappingReset();
                }
                controllerCapture.close();
            } else {
                controllerCapture.mappingEditorWanted();
                dialog.quitControllerMapping = false;
                controllerCapture.giveFocusBack = false;
                controllerCapture.close();
            }
        }
    }

    Connections {
        target: Rovend
        function onControllerMappingInProgressChanged() {
            if (Rovend.controllerMappingInProgress && controllerCapture.opened)
                captureDelay.restart();
        }
        function onControllerMappingSteamControllerSelected() {
            if (!controllerCapture.visible)
                return;
            controllerCapture.giveFocusBack = false;
            controllerCapture.keepMapping = true;
            controllerCapture.close();
            controllerCapture.steamPrompt.opener = controllerCapture.opener;
            controllerCapture.steamPrompt.open();
        }
    }
}
