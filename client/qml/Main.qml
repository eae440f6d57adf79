import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import QtQuick.Controls as QQC
import QtQuick.Controls.Material
import org.mervale.rovending

// The root of the client's interface: the page stack, the settings panels shown over a running stream, the prompts,
// the error toast, and the answers to the back-end's signals. Pages call its functions by name.
Item {
    id: root
    anchors.fill: parent

    Material.theme: Material.Dark
    Material.accent: "#00a7ff"

    // Items that had focus before each input grab, restored by the matching release.
    property var restoreFocusItems: []
    // Set once the console list has made its first-start offers in this run.
    property bool initialAsk: false
    readonly property bool preferSeparateStreamSettingsWindows: Rovend.window.runtimeRendererBackend === 1 && Rovend.session !== null
    property bool useSeparateStreamSettingsWindows: false

    // How long the error toast stays.
    property int errorToastDuration: 2000
    // The pages shown over a running stream (loaded once, kept alive).
    property url displaySettingsSource: Qt.resolvedUrl("DisplaySettingsDialog.qml")
    property url placeboSettingsSource: Qt.resolvedUrl("PlaceboSettingsDialog.qml")
    property url colorMappingSource: Qt.resolvedUrl("PlaceboColorMappingDialog.qml")

    // Ends the program (a property so that tests can stand in for it).
    property var quitProgram: () => Qt.quit()

    readonly property var stackView: stack
    readonly property var infoPrompt: infoDialog
    readonly property var confirmPrompt: confirmDialog
    readonly property var remindPrompt: remindDialog
    readonly property var toast: errorToast

    function page(name) {
        return Qt.resolvedUrl(name + ".qml").toString();
    }

    function showMainView() {
        closeStreamPanel(false);
        if (stack.depth > 1)
            stack.pop(null);
        else
            stack.replace(null, page("MainView"));
    }
    function showStreamView() {
        stack.replace(null, page("StreamView"));
    }
    function showPsnView() {
        stack.replace(null, page("PsnView"), {}, QQC.StackView.Immediate);
    }
    function showAutoConnectView() {
        stack.replace(null, page("AutoConnectView"), {}, QQC.StackView.Immediate);
    }
    function showManualHostDialog() {
        stack.push(page("ManualHostDialog"));
    }
    function showRegistDialog(host, ps5) {
        stack.push(page("RegistDialog"), { host: host, ps5: ps5 });
    }
    function showSettingsDialog() {
        stack.push(page("SettingsDialog"));
    }
    function showDisplaySettingsDialog() {
        stack.push(page("DisplaySettingsDialog"));
    }
    function showPlaceboSettingsDialog() {
        stack.push(page("PlaceboSettingsDialog"));
    }
    function showPlaceboColorMappingDialog() {
        if (placeboPanel.showing) {
            closeDialog();
            useSeparateStreamSettingsWindows = preferSeparateStreamSettingsWindows;
            openPanel(colorMappingPanel);
        } else {
            stack.push(page("PlaceboColorMappingDialog"));
        }
    }
    function showProfileDialog() {
        stack.push(page("ProfileDialog"));
    }
    function showConsolePinDialog(index) {
        stack.push(page("ConsolePinDialog"), { consoleIndex: index });
    }
    function showSteamShortcutDialog(fromReminder) {
        stack.push(page("SteamShortcutDialog"), { fromReminder: fromReminder });
    }
    function showPSNTokenDialog(expired) {
        stack.push(page("PSNTokenDialog"), { expired: expired });
    }
    function showControllerMappingDialog() {
        stack.push(page("ControllerMappingDialog"));
    }

    function showConfirmDialog(title, text, callback, rejectCallback) {
        confirmDialog.title = title;
        confirmDialog.text = text;
        confirmDialog.callback = callback;
        confirmDialog.rejectCallback = rejectCallback === undefined ? null : rejectCallback;
        confirmDialog.open();
    }
    function showInfoDialog(title, text) {
        infoDialog.title = title;
        infoDialog.text = text;
        infoDialog.open();
    }
    function showRemindDialog(title, text, remotePlay, callback) {
        remindDialog.title = title;
        remindDialog.text = text;
        remindDialog.remotePlay = remotePlay;
        remindDialog.callback = callback;
        remindDialog.open();
    }
    function showRendererFallbackDialog(reason) {
        showInfoDialog(qsTr("Renderer Fallback"),
                       qsTr("Vulkan renderer is unavailable and rovend-ng switched to OpenGL.\n\nReason: %1").arg(reason));
    }

    function credentialsMissing() {
        const s = Rovend.settings;
        return !s.psnRefreshToken || !s.psnAuthToken || !s.psnAuthTokenExpiry || !s.psnAccountId;
    }
    // The internet offer, made while any of the stored internet credentials is missing.
    function offerRemotePlay() {
        if (!Rovend.psnSignInAvailable) {
            // nothing to offer: this build has no sign-in service (the stored choice stays as it is)
        } else if (credentialsMissing()) {
            showRemindDialog(qsTr("Remote Play via PSN"),
                             qsTr("Would you like to connect to PSN?\nThis enables:\n- Automatic registration\n- Playing outside of your home network without port forwarding?"),
                             true, () => root.showPSNTokenDialog(false));
        } else {
            Rovend.settings.remotePlayAsk = false;
        }
    }

    // The in-stream panels.
    function panelCopy(panel) {
        return useSeparateStreamSettingsWindows ? panel.windowLoader : panel.sceneLoader;
    }
    function anyPanelShowing() {
        return displayPanel.showing || placeboPanel.showing || colorMappingPanel.showing;
    }
    function openPanel(panel) {
        const loader = panelCopy(panel);
        if (loader.status !== Loader.Ready || !loader.item)
            return;
        panel.opacity = 0.8;
        grabInput(loader.item);
        const item = loader.item;
        if (item.restoreFocusItem) {
            item.restoreFocusItem.forceActiveFocus(Qt.TabFocusReason);
            item.restoreFocusItem = null;
        } else if (item.focusFirst) {
            item.focusFirst();
        }
    }
    function openDisplaySettings() {
        useSeparateStreamSettingsWindows = preferSeparateStreamSettingsWindows;
        const loader = panelCopy(displayPanel);
        if (loader.status !== Loader.Ready)
            return;
        if (anyPanelShowing())
            closeDialog();
        useSeparateStreamSettingsWindows = preferSeparateStreamSettingsWindows;
        openPanel(displayPanel);
    }
    function openPlaceboSettings() {
        if (!anyPanelShowing())
            useSeparateStreamSettingsWindows = preferSeparateStreamSettingsWindows;
        const loader = panelCopy(placeboPanel);
        if (loader.status !== Loader.Ready)
            return;
        if (anyPanelShowing())
            closeDialog();
        openPanel(placeboPanel);
    }
    function hidePanel(panel) {
        const item = panelCopy(panel).item;
        const focused = panelFocus(panel);
        panel.opacity = 0.0;
        if (item)
            item.restoreFocusItem = focused;
        releaseInput();
    }
    // The panel's own focused item (a separate window has its own focus).
    function panelFocus(panel) {
        if (useSeparateStreamSettingsWindows)
            return panel.window.activeFocusItem;
        return root.Window.activeFocusItem;
    }
    // Closes a shown panel; `reopen` lets a closed colour mapping panel return to the renderer panel.
    function closeStreamPanel(reopen) {
        if (displayPanel.showing) {
            hidePanel(displayPanel);
            useSeparateStreamSettingsWindows = false;
            return true;
        }
        if (placeboPanel.showing) {
            hidePanel(placeboPanel);
            useSeparateStreamSettingsWindows = false;
            return true;
        }
        if (colorMappingPanel.showing) {
            const item = panelCopy(colorMappingPanel).item;
            const focused = panelFocus(colorMappingPanel);
            releaseInput();
            colorMappingPanel.opacity = 0.0;
            if (item)
                item.restoreFocusItem = focused;
            if (reopen)
                openPlaceboSettings();
            else
                useSeparateStreamSettingsWindows = false;
            return true;
        }
        return false;
    }
    function closeDialog() {
        if (!closeStreamPanel(true))
            stack.pop();
    }

    function grabInput(item) {
        Rovend.window.grabInput();
        restoreFocusItems.push(root.Window.activeFocusItem);
        if (item)
            item.forceActiveFocus(Qt.TabFocusReason);
    }
    function releaseInput() {
        Rovend.window.releaseInput();
        const item = restoreFocusItems.pop();
        if (item && item.visible)
            item.forceActiveFocus(Qt.TabFocusReason);
    }

    function controllerButton(name) {
        let family = "deck";
        const controllers = Rovend.controllers;
        for (let i = 0; i < controllers.length; ++i) {
            if (controllers[i] && controllers[i].playStation) {
                family = "ps";
                break;
            }
        }
        return "image://svg/button-%1#%2".arg(family).arg(name);
    }

    function autoRegister(auto, host, ps5) {
        if (auto)
            Rovend.autoRegister();
        else
            showRegistDialog(host, ps5);
    }

    function showError(title, text) {
        errorTitle.text = title;
        errorText.text = text;
        errorTimer.restart();
    }

    Connections {
        target: Rovend
        function onSessionChanged() {
            if (Rovend.session)
                root.showStreamView();
        }
        function onShowPsnView() {
            root.showPsnView();
        }
        function onPsnCredsExpired() {
            Rovend.settings.psnRefreshToken = "";
            Rovend.settings.psnAuthToken = "";
            Rovend.settings.psnAuthTokenExpiry = "";
            Rovend.settings.psnAccountId = "";
            root.showPSNTokenDialog(true);
        }
        function onError(title, text) {
            root.showError(title, text);
        }
        function onRegistDialogRequested(host, ps5, duid) {
            if (!duid) {
                root.showRegistDialog(host, ps5);
                return;
            }
            root.showConfirmDialog(qsTr("Registration Type"),
                                   ps5 ? qsTr("Would you like to use automatic registration?")
                                       : qsTr("Would you like to use automatic registration (must be main PS4 console registered to your PSN)?"),
                                   () => root.autoRegister(true, host, ps5),
                                   () => root.autoRegister(false, host, ps5));
        }
        function onWakeupStartInitiated() {
            root.showAutoConnectView();
        }
    }

    Rectangle {
        objectName: "backdrop"
        anchors.fill: parent
        color: Material.background
        visible: !Rovend.window.hasVideo && !Rovend.window.keepVideo
    }

    QQC.StackView {
        id: stack
        anchors.fill: parent
        hoverEnabled: false
        font.pixelSize: 20
        // A direct stream starts on its stream's page, also when its session could not be made (the page tells why).
        initialItem: Rovend.session || Rovend.window.directStream ? root.page("StreamView")
                                    : Rovend.autoConnect ? root.page("AutoConnectView") : root.page("MainView")

        replaceEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0.01; to: 1.0; duration: 200 }
        }
        replaceExit: Transition {
            NumberAnimation { property: "opacity"; from: 1.0; to: 0.0; duration: 200 }
        }
    }

    // One in-stream panel: a copy in the scene and a copy in a separate window, both loaded once.
    component StreamPanel: Item {
        id: panel
        property url source
        property Item scene
        property bool separate
        signal closeRequested()
        property int panelHeight
        property int windowHeight
        readonly property bool showing: opacity > 0
        readonly property alias sceneLoader: sceneCopy
        readonly property alias windowLoader: windowCopy
        readonly property alias window: panelWindow
        opacity: 0.0
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter }
        width: 1200
        height: panelHeight
        visible: !panel.separate && opacity > 0

        Rectangle {
            anchors.fill: parent
            color: Material.background
        }
        Loader {
            id: sceneCopy
            anchors.fill: parent
            source: panel.source
        }
        Window {
            id: panelWindow
            transientParent: panel.scene.Window.window
            flags: Qt.Dialog | Qt.FramelessWindowHint
            modality: Qt.NonModal
            x: panel.scene.Window.window ? panel.scene.Window.window.x : 0
            y: panel.scene.Window.window ? panel.scene.Window.window.y : 0
            width: panel.scene.width
            height: Math.min(panel.scene.height, panel.windowHeight)
            color: Material.background
            visible: panel.separate && panel.opacity > 0
            onVisibleChanged: {
                if (visible)
                    requestActivate();
            }
            Loader {
                id: windowCopy
                anchors.fill: parent
                source: panel.source
                focus: true
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Cancel || (event.key === Qt.Key_O && (event.modifiers & Qt.ControlModifier))) {
                        panel.closeRequested();
                        event.accepted = true;
                    }
                }
            }
        }
    }

    StreamPanel {
        id: displayPanel
        scene: root
        separate: root.useSeparateStreamSettingsWindows
        onCloseRequested: root.closeDialog()
        objectName: "displayPanel"
        source: root.displaySettingsSource
        panelHeight: 500
        windowHeight: windowLoader.item && windowLoader.item.gridHeight !== undefined ? windowLoader.item.gridHeight + 140 : 500
    }
    StreamPanel {
        id: placeboPanel
        scene: root
        separate: root.useSeparateStreamSettingsWindows
        onCloseRequested: root.closeDialog()
        objectName: "placeboPanel"
        source: root.placeboSettingsSource
        panelHeight: 650
        windowHeight: 650
    }
    StreamPanel {
        id: colorMappingPanel
        scene: root
        separate: root.useSeparateStreamSettingsWindows
        onCloseRequested: root.closeDialog()
        objectName: "colorMappingPanel"
        source: root.colorMappingSource
        panelHeight: 600
        windowHeight: 600
    }

    // The error toast: each error replaces the last and stays its full time.
    Rectangle {
        id: errorToast
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 30 }
        width: errorColumn.implicitWidth + 40
        height: errorColumn.implicitHeight + 20
        radius: 8
        color: Material.accent
        opacity: errorTimer.running ? 0.8 : 0.0
        Behavior on opacity { NumberAnimation { duration: 500 } }
        readonly property alias title: errorTitle.text
        readonly property alias text: errorText.text
        readonly property alias showing: errorTimer.running

        Timer {
            id: errorTimer
            interval: root.errorToastDuration
        }
        ColumnLayout {
            id: errorColumn
            anchors.centerIn: parent
            QQC.Label {
                id: errorTitle
                Layout.alignment: Qt.AlignHCenter
                textFormat: Text.PlainText
                font { bold: true; pixelSize: 24 }
            }
            QQC.Label {
                id: errorText
                Layout.alignment: Qt.AlignHCenter
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                font.pixelSize: 20
            }
        }
    }

    // The information prompt.
    QQC.Dialog {
        id: infoDialog
        property alias text: infoLabel.text
        property Item restoreFocusItem: null
        parent: QQC.Overlay.overlay
        x: Math.round((parent.width - width) / 2)
        y: Math.round((parent.height - height) / 2)
        modal: true
        closePolicy: QQC.Popup.NoAutoClose
        header: QQC.Label {
            text: infoDialog.title
            horizontalAlignment: Text.AlignHCenter
            font { bold: true; pixelSize: 24 }
            topPadding: 20
        }
        onAboutToShow: restoreFocusItem = root.Window.activeFocusItem
        onOpened: infoLabel.forceActiveFocus(Qt.TabFocusReason)
        onClosed: {
            if (restoreFocusItem)
                restoreFocusItem.forceActiveFocus(Qt.TabFocusReason);
        }
        ColumnLayout {
            spacing: 20
            QQC.Label {
                id: infoLabel
                Layout.alignment: Qt.AlignHCenter
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                Keys.onReturnPressed: infoDialog.close()
                Keys.onEscapePressed: infoDialog.close()
            }
            QQC.Button {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("OK")
                focusPolicy: Qt.NoFocus
                icon.source: root.controllerButton("cross")
                icon.color: "transparent"
                onClicked: infoDialog.close()
            }
        }
    }

    ConfirmDialog {
        id: confirmDialog
    }

    RemindDialog {
        id: remindDialog
    }
}
