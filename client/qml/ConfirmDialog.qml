import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC

// A yes/no prompt. Focus goes back to the item that had it when the prompt opened, once per opening: a callback that
// opened another page keeps the focus it gave.
QQC.Dialog {
    id: dialog
    property alias text: label.text
    property var callback: null
    property var rejectCallback: null
    property Item restoreFocusItem: null
    property bool focusReturned: false

    parent: QQC.Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    modal: true
    closePolicy: QQC.Popup.NoAutoClose
    header: QQC.Label {
        text: dialog.title
        horizontalAlignment: Text.AlignHCenter
        font { bold: true; pixelSize: 24 }
        topPadding: 20
    }

    function giveFocusBack() {
        if (focusReturned)
            return;
        focusReturned = true;
        if (restoreFocusItem)
            restoreFocusItem.forceActiveFocus(Qt.TabFocusReason);
    }

    onAboutToShow: {
        focusReturned = false;
        restoreFocusItem = dialog.parent.Window.activeFocusItem;
    }
    onOpened: label.forceActiveFocus(Qt.TabFocusReason)
    onAccepted: {
        giveFocusBack();
        if (callback)
            callback();
    }
    onRejected: {
        giveFocusBack();
        if (rejectCallback)
            rejectCallback();
    }
    onClosed: giveFocusBack()

    ColumnLayout {
        spacing: 20
        QQC.Label {
            id: label
            Layout.alignment: Qt.AlignHCenter
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            focus: true
            Keys.onReturnPressed: dialog.accept()
            Keys.onEscapePressed: dialog.reject()
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 20
            QQC.Button {
                objectName: "yesButton"
                text: qsTr("Yes")
                focusPolicy: Qt.NoFocus
                icon.source: root.controllerButton("cross")
                icon.color: "transparent"
                onClicked: dialog.accept()
            }
            QQC.Button {
                objectName: "noButton"
                text: qsTr("No")
                focusPolicy: Qt.NoFocus
                icon.source: root.controllerButton("moon")
                icon.color: "transparent"
                onClicked: dialog.reject()
            }
        }
    }
}
