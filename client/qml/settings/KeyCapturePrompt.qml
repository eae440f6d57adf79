import QtQuick
import QtQuick.Controls as QQC
import org.mervale.rovending

// The settings' key capture prompt: the next key let go is stored for the entry's button.
QQC.Dialog {
    id: keyCapture
    property int buttonValue: 0
    property Item keyButton: null
    parent: QQC.Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    modal: true
    title: qsTr("Key Capture")
    standardButtons: QQC.Dialog.Close
    closePolicy: QQC.Popup.CloseOnPressOutside
    function start(value, button) {
        buttonValue = value;
        keyButton = button;
        open();
    }
    onOpened: keyTaker.forceActiveFocus()
    onClosed: {
        if (keyButton)
            keyButton.forceActiveFocus(Qt.TabFocusReason);
    }
    Item {
        id: keyTaker
        implicitWidth: captureText.implicitWidth
        implicitHeight: captureText.implicitHeight
        focus: true
        QQC.Label {
            id: captureText
            text: qsTr("Press any key to configure button or click close")
        }
        Keys.onPressed: (event) => event.accepted = true
        Keys.onReleased: (event) => {
            if (event.isAutoRepeat)
                return;
            event.accepted = true;
            const name = Rovend.settings.changeControllerKey(keyCapture.buttonValue, event.key);
            if (keyCapture.keyButton)
                keyCapture.keyButton.text = name;
            keyCapture.close();
        }
    }
}
