import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import QtQuick.Controls.Material

// The frame of every dialog page: a toolbar with the back button, the title and header, the OK button, and the page's
// single content item under it.
FocusScope {
    id: dialog
    property string title
    property string header
    property string buttonText
    property bool buttonEnabled: true
    property bool buttonVisible: true
    property Item restoreFocusItem: null
    // The page's content: its single child item.
    default property alias pageData: contentArea.data
    readonly property Item mainItem: contentArea.children.length > 0 ? contentArea.children[0] : null

    signal accepted()
    signal rejected()

    // The modal log of a long operation: its only button reads "Cancel" until the operation is done, then "Close".
    component LogPrompt: QQC.Dialog {
        id: prompt
        property bool done: false
        property string log: ""
        readonly property alias flick: logFlick
        parent: QQC.Overlay.overlay
        x: Math.round((parent.width - width) / 2)
        y: Math.round((parent.height - height) / 2)
        modal: true
        closePolicy: QQC.Popup.NoAutoClose
        header: QQC.Label {
            text: prompt.title
            horizontalAlignment: Text.AlignHCenter
            font { bold: true; pixelSize: 24 }
            topPadding: 20
        }
        function start() {
            log = "";
            done = false;
            open();
        }
        function add(line) {
            log += line + "\n";
        }
        onOpened: logFlick.forceActiveFocus(Qt.TabFocusReason)

        ColumnLayout {
            spacing: 20
            Flickable {
                id: logFlick
                Layout.preferredWidth: 600
                Layout.preferredHeight: 400
                clip: true
                contentWidth: width
                contentHeight: logText.implicitHeight
                flickableDirection: Flickable.VerticalFlick
                QQC.ScrollBar.vertical: QQC.ScrollBar {
                    policy: logFlick.contentHeight > logFlick.height ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AlwaysOff
                }
                Keys.onPressed: (event) => {
                    switch (event.key) {
                    case Qt.Key_Up:
                        if (!logFlick.atYBeginning)
                            logFlick.flick(0, 500);
                        break;
                    case Qt.Key_Down:
                        if (!logFlick.atYEnd)
                            logFlick.flick(0, -500);
                        break;
                    case Qt.Key_Return:
                        if (prompt.done)
                            prompt.close();
                        break;
                    case Qt.Key_Escape:
                        prompt.close();
                        break;
                    default:
                        return;
                    }
                    event.accepted = true;
                }
                QQC.Label {
                    id: logText
                    width: logFlick.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: prompt.log
                }
            }
            QQC.Button {
                objectName: "logButton"
                Layout.alignment: Qt.AlignHCenter
                focusPolicy: Qt.NoFocus
                text: prompt.done ? qsTr("Close") : qsTr("Cancel")
                onClicked: prompt.close()
            }
        }
    }

    function close() {
        root.closeDialog();
    }

    // The first item after the content that takes focus.
    function focusFirst() {
        if (!mainItem)
            return;
        const item = mainItem.nextItemInFocusChain(true);
        if (item)
            item.forceActiveFocus(Qt.TabFocusReason);
    }

    function pressOk() {
        if (buttonEnabled)
            dialog.accepted();
    }

    onMainItemChanged: {
        if (mainItem)
            mainItem.anchors.fill = contentArea;
    }

    QQC.StackView.onActivated: {
        if (restoreFocusItem) {
            restoreFocusItem.forceActiveFocus(Qt.TabFocusReason);
            restoreFocusItem = null;
        } else if (!dialog.activeFocus || dialog.Window.activeFocusItem === dialog) {
            focusFirst();
        }
    }
    QQC.StackView.onDeactivating: restoreFocusItem = dialog.Window.activeFocusItem

    Keys.onEscapePressed: dialog.close()
    Keys.onMenuPressed: dialog.pressOk()

    QQC.ToolBar {
        id: toolBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 80

        RowLayout {
            anchors.fill: parent

            QQC.ToolButton {
                objectName: "backButton"
                Layout.preferredWidth: 100
                Layout.fillHeight: true
                flat: true
                focusPolicy: Qt.NoFocus
                text: "❮"
                onClicked: {
                    dialog.rejected();
                    dialog.close();
                }
            }

            QQC.Label {
                Layout.leftMargin: 10
                text: dialog.title
                font { bold: true; pixelSize: 26 }
                elide: Text.ElideRight
            }

            QQC.Label {
                Layout.fillWidth: true
                Layout.leftMargin: 10
                text: dialog.header
                font { bold: true; pixelSize: 14 }
                elide: Text.ElideRight
            }

            QQC.ToolButton {
                objectName: "okButton"
                Layout.fillHeight: true
                padding: 30
                flat: true
                focusPolicy: Qt.NoFocus
                visible: dialog.buttonVisible
                enabled: dialog.buttonEnabled
                text: dialog.buttonText
                font.pixelSize: 25
                icon.source: "qrc:/icons/options.svg"
                icon.width: 50
                icon.height: 50
                onClicked: dialog.pressOk()
            }
        }
    }

    Item {
        id: contentArea
        anchors { left: parent.left; right: parent.right; top: toolBar.bottom; bottom: parent.bottom }
    }
}
