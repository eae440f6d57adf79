import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending

// The first-start offers: Yes runs the offer, No switches it off for good, "Remind Me Later" leaves it on. Closing the
// Steam offer without taking it goes on to the internet offer while that one is still wanted.
QQC.Dialog {
    id: dialog
    property alias text: label.text
    property bool remotePlay: false
    property var callback: null
    property Item restoreFocusItem: null
    property bool focusReturned: false
    property bool wasAccepted: false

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

    function remindLater() {
        close();
    }

    onAboutToShow: {
        focusReturned = false;
        wasAccepted = false;
        restoreFocusItem = dialog.parent.Window.activeFocusItem;
    }
    onOpened: label.forceActiveFocus(Qt.TabFocusReason)
    onAccepted: {
        wasAccepted = true;
        giveFocusBack();
        if (callback)
            callback();
    }
    onRejected: {
        if (remotePlay)
            Rovend.settings.remotePlayAsk = false;
        else
            Rovend.settings.addSteamShortcutAsk = false;
    }
    onClosed: {
        giveFocusBack();
        if (!wasAccepted && !remotePlay && Rovend.settings.remotePlayAsk)
            root.offerRemotePlay();
    }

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
            Keys.onYesPressed: dialog.remindLater()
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
            QQC.Button {
                objectName: "laterButton"
                text: qsTr("Remind Me Later")
                focusPolicy: Qt.NoFocus
                icon.source: root.controllerButton("pyramid")
                icon.color: "transparent"
                onClicked: dialog.remindLater()
            }
        }
    }
}
