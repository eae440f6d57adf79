import QtQuick
import QtQuick.Controls as QQC

// The settings' notice for a controller that Steam manages (shown instead of the controller capture).
QQC.Dialog {
    id: steamController
    property Item opener: null
    parent: QQC.Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    modal: true
    title: qsTr("Controller Managed by Steam")
    standardButtons: QQC.Dialog.Close
    closePolicy: QQC.Popup.NoAutoClose
    onOpened: steamText.forceActiveFocus()
    onClosed: {
        if (opener)
            opener.forceActiveFocus(Qt.TabFocusReason);
    }
    QQC.Label {
        id: steamText
        focus: true
        text: qsTr("This controller is managed by Steam.\nPlease use Steam to map controller or disable Steam Input for the controller before mapping here.")
        Keys.onReturnPressed: steamController.close()
        Keys.onEscapePressed: steamController.close()
    }
}
