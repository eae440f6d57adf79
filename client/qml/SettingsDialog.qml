import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending
import "settings" as Settings

// The client's settings: nine tabs (one file each in settings/), each control writing its setting of the current
// profile at once.
DialogView {
    id: dialog

    enum Console { PS4, PS5 }

    property int selectedConsole: SettingsDialog.Console.PS5
    property bool quitControllerMapping: true
    // How long the page waits after the mapping starts before it opens the editor (a property for tests).
    property int controllerCaptureDelay: 100
    // Hands an address to the system's handler (a property so that tests can stand in for it).
    property var openExternally: (url) => Qt.openUrlExternally(url)

    readonly property var tabNames: [qsTr("General"), qsTr("Video"), qsTr("Stream"), qsTr("Audio/Wifi"),
        qsTr("Consoles"), qsTr("Keys"), qsTr("Controllers"), qsTr("Remote"), qsTr("Config")]
    readonly property var codecs: Rovend.settings.rendererBackend === 1 ? ["H264", "H265 (Default)"]
                                                                        : ["H264", "H265 (Default)", "H265 HDR"]
    readonly property alias tabBar: bar
    readonly property alias keyCapturePrompt: keyCapture
    readonly property alias controllerCapturePrompt: controllerCapture
    readonly property alias steamControllerPrompt: steamController
    readonly property alias aboutPrompt: about
    readonly property Flickable currentArea: areas.itemAt(bar.currentIndex)
    readonly property bool signedIn: Rovend.settings.psnRefreshToken !== "" && Rovend.settings.psnAuthToken !== ""
                                     && Rovend.settings.psnAuthTokenExpiry !== "" && Rovend.settings.psnAccountId !== ""

    title: qsTr("Settings")
    header: "* Defaults in () to right of value or marked with (Default)"
    buttonVisible: false

    function restartProgram() {
        if (Rovend.settings.restartApplication())
            root.quitProgram();
    }

    // The first control of each tab.
    function firstControl(index) {
        const area = areas.itemAt(index);
        return area ? area.firstControl() : null;
    }
    function focusTab() {
        const item = firstControl(bar.currentIndex);
        if (item)
            item.forceActiveFocus(Qt.TabFocusReason);
        Qt.callLater(() => dialog.keepVisible(dialog.Window.activeFocusItem));
    }
    function selectTab(index) {
        if (index < 0 || index >= bar.count || index === bar.currentIndex)
            return;
        bar.currentIndex = index;
    }

    // Scrolls the current tab so that the focused control (its row, or the list it lies in) is fully visible.
    function keepVisible(item) {
        const area = currentArea;
        if (!item || !area)
            return;
        let measured = null;
        let nested = null;
        for (let p = item; p && p !== area; p = p.parent) {
            if (p !== item && p.flick !== undefined && p.contentItem !== undefined && p !== area)
                nested = p;
            if (p.parent === area.contentItem || (p.parent && p.parent.parent === area.contentItem)) {
                measured = p;
                break;
            }
        }
        if (!measured)
            return;
        if (nested)
            measured = nested;
        const top = measured.mapToItem(area.contentItem, 0, 0).y;
        if (top < area.contentY)
            area.contentY = Math.max(0, top);
        else if (top + measured.height > area.contentY + area.height)
            area.contentY = Math.min(Math.max(0, area.contentHeight - area.height), top + measured.height - area.height);
    }

    Keys.onPressed: (event) => {
        const plain = event.modifiers === Qt.NoModifier;
        const area = currentArea;
        switch (event.key) {
        case Qt.Key_PageUp:
            if (plain) {
                selectTab(bar.currentIndex - 1);
                event.accepted = true;
            }
            break;
        case Qt.Key_PageDown:
            if (plain) {
                selectTab(bar.currentIndex + 1);
                event.accepted = true;
            }
            break;
        case Qt.Key_Up:
            if (area && area.contentHeight > area.height && !area.atYBeginning) {
                area.flick(0, 500);
                event.accepted = true;
            }
            break;
        case Qt.Key_Down:
            if (area && area.contentHeight > area.height && !area.atYEnd) {
                area.flick(0, -500);
                event.accepted = true;
            }
            break;
        }
    }

    Connections {
        target: dialog.Window.window
        function onActiveFocusItemChanged() {
            if (dialog.visible)
                dialog.keepVisible(dialog.Window.activeFocusItem);
        }
    }

    Item {
        QQC.TabBar {
            id: bar
            objectName: "settingsTabs"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            onCurrentIndexChanged: dialog.focusTab()
            Repeater {
                model: dialog.tabNames
                QQC.TabButton {
                    required property int index
                    required property string modelData
                    text: modelData
                    focusPolicy: Qt.NoFocus
                    Image {
                        anchors { verticalCenter: parent.verticalCenter; right: parent.right; rightMargin: 4 }
                        visible: index === bar.currentIndex - 1
                        source: "qrc:/icons/l1.svg"
                        sourceSize { width: 30; height: 30 }
                    }
                    Image {
                        anchors { verticalCenter: parent.verticalCenter; left: parent.left; leftMargin: 4 }
                        visible: index === bar.currentIndex + 1
                        source: "qrc:/icons/r1.svg"
                        sourceSize { width: 30; height: 30 }
                    }
                }
            }
        }

        StackLayout {
            id: areas
            anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
            currentIndex: bar.currentIndex
            function itemAt(i) { return children[i]; }

            Settings.GeneralTab { dialog: dialog }
            Settings.VideoTab { dialog: dialog }
            Settings.StreamTab { dialog: dialog }
            Settings.AudioTab { dialog: dialog }
            Settings.ConsolesTab { dialog: dialog }
            Settings.KeysTab { dialog: dialog }
            Settings.ControllersTab { id: controllersTab; dialog: dialog }
            Settings.RemoteTab { dialog: dialog }
            Settings.ConfigTab { id: configTab; dialog: dialog }
        }
    }

    Settings.KeyCapturePrompt { id: keyCapture }
    Settings.ControllerCapturePrompt {
        id: controllerCapture
        dialog: dialog
        steamPrompt: steamController
        onMappingEditorWanted: {
            controllersTab.focusChangeMapping();
            root.showControllerMappingDialog();
        }
    }
    Settings.SteamControllerPrompt { id: steamController }
    Settings.AboutPrompt {
        id: about
        onClosed: configTab.focusAboutButton()
    }
}
