import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import QtQuick.Controls as QQC
import QtQuick.Controls.Material
import org.mervale.rovending

// The page over a running stream: loading, error and notice screens, the weak-network indicator, the stream menu, and
// the stop and PIN prompts. With the OpenGL renderer the menu and prompts are windows of their own.
Item {
    id: view
    objectName: "streamView"

    property bool sessionError: false
    property bool sessionLoading: true
    property var restoreFocusItems: []
    readonly property bool useSeparateMenuWindow: Rovend.window.runtimeRendererBackend === 1
    property int streamMenuHeight: 200
    readonly property bool videoOff: (Rovend.settings.audioVideoDisabled & 0x02) !== 0
    readonly property bool streamStatsVisible: Rovend.settings.showStreamStats && Rovend.session !== null
                                               && !menuController.open && !menuController.closing
                                               && !sessionLoading && !sessionError && !videoOff
    property bool sessionStopDialogActive: false
    property bool sessionPinDialogActive: false

    // Timings that tests shorten: the pause before the console list, the guard between menu toggles, the packet-loss
    // indicator's timer and the menu's slide.
    property int returnDelay: 2000
    property int toggleGuard: 200
    property int lossInterval: 400
    property int slideDuration: 250

    // Geometry of the separate menu and prompts on the screen.
    property real menuX: 0
    property real menuY: 0
    property real menuWidth: 0

    readonly property alias menu: menuController
    readonly property alias errorTitle: errorTitleLabel.text
    readonly property alias errorText: errorTextLabel.text
    readonly property alias errorAdvice: errorAdviceLabel.text
    readonly property alias loadingHint: hintLabel.text
    readonly property alias noticeTitle: videoOffTitle.text
    readonly property bool noticeShown: videoOffTitle.visible
    readonly property bool weakNetworkShown: lossTimer.running
    readonly property alias sceneMenu: sceneMenuContent
    readonly property alias menuWindow: separateMenu
    readonly property alias pinPrompt: pinDialog
    readonly property alias pinWindow: pinWindow
    readonly property alias stopPrompt: stopPopup
    readonly property alias stopWindow: stopWindow
    readonly property alias protectedNotice: notice

    function grabInput(item) {
        Rovend.window.grabInput();
        restoreFocusItems.push(view.Window.activeFocusItem);
        if (item)
            item.forceActiveFocus(Qt.TabFocusReason);
    }
    function releaseInput() {
        Rovend.window.releaseInput();
        const item = restoreFocusItems.pop();
        if (item && item.visible)
            item.forceActiveFocus(Qt.TabFocusReason);
    }
    function updateInteraction() {
        Rovend.window.setOverlayInteractionActive(menuController.open || menuController.closing
                                                  || sessionStopDialogActive || sessionPinDialogActive
                                                  || stopWindow.visible || pinWindow.visible);
    }
    function updateGeometry() {
        const topLeft = view.mapToGlobal(0, 0);
        menuX = topLeft.x;
        menuY = topLeft.y + view.height - streamMenuHeight;
        menuWidth = view.width;
    }
    function centredOnWindow(size, horizontal) {
        const w = view.Window.window;
        if (!w)
            return 0;
        return horizontal ? w.x + (w.width - size) / 2 : w.y + (w.height - size) / 2;
    }
    function recomputeLoading() {
        sessionLoading = !(Rovend.window.loadingTransitionComplete || videoOff);
    }
    function goToConsoleList() {
        leaveTimer.stop();
        // A stream started straight from the command line has no console list to go back to: it ends.
        if (Rovend.window.directStream)
            root.quitProgram();
        else
            root.showMainView();
    }
    // After a failure the error stays up: until the user closes a direct stream, a short while otherwise.
    function leaveAfterError() {
        if (!Rovend.window.directStream)
            leaveTimer.restart();
    }

    QtObject {
        id: menuController
        property bool open: false
        property bool closing: false
        property real lastToggle: -1e9

        function toggle() {
            const now = Date.now();
            if (now - lastToggle < view.toggleGuard)
                return;
            lastToggle = now;
            if (open) {
                close();
                return;
            }
            if (view.useSeparateMenuWindow) {
                view.updateGeometry();
                view.grabInput(null);
            }
            open = true;
            view.updateInteraction();
        }
        function close() {
            if (!open || closing)
                return;
            closing = true;
            open = false;
            view.releaseInput();
            view.updateInteraction();
        }
        function slideOutEnded() {
            if (open)
                return;
            closing = false;
            view.updateInteraction();
        }
    }

    // Becoming the top page (the first page of a direct start is only told when it is active).
    property bool activatedOnce: false
    function activate() {
        activatedOnce = true;
        Rovend.window.keepVideo = true;
        sessionError = false;
        errorTitleLabel.text = "";
        errorTextLabel.text = "";
        recomputeLoading();
    }
    QQC.StackView.onActivating: activate()
    QQC.StackView.onActivated: {
        if (!activatedOnce)
            activate();
    }
    QQC.StackView.onDeactivating: Rovend.window.keepVideo = false

    Component.onCompleted: {
        updateGeometry();
        updateInteraction();
        Rovend.window.setStatsOverlayActive(streamStatsVisible);
    }
    onStreamStatsVisibleChanged: Rovend.window.setStatsOverlayActive(streamStatsVisible)
    onWidthChanged: updateGeometry()
    onHeightChanged: updateGeometry()

    Connections {
        target: view.Window.window
        ignoreUnknownSignals: true
        function onXChanged() { view.updateGeometry(); }
        function onYChanged() { view.updateGeometry(); }
        function onWidthChanged() { view.updateGeometry(); }
        function onHeightChanged() { view.updateGeometry(); }
        function onVisibleChanged() { view.updateGeometry(); }
    }

    Connections {
        target: Rovend
        function onSessionChanged() {
            if (!Rovend.session) {
                menuController.close();
                if (errorTitleLabel.text !== "")
                    view.leaveAfterError();
                else
                    view.goToConsoleList();
                return;
            }
            view.sessionError = false;
            errorTitleLabel.text = "";
            errorTextLabel.text = "";
            view.recomputeLoading();
        }
        function onSessionError(title, text) {
            view.sessionError = true;
            view.sessionLoading = false;
            errorTitleLabel.text = title;
            errorTextLabel.text = text;
            view.leaveAfterError();
        }
        function onSessionPinDialogRequested() {
            if (view.sessionPinDialogActive || pinWindow.visible)
                return;
            menuController.close();
            if (view.useSeparateMenuWindow) {
                pinWindow.showPrompt();
            } else {
                view.sessionPinDialogActive = true;
                pinDialog.open();
            }
            view.updateInteraction();
            Rovend.window.requestOverlayUpdate();
        }
        function onSessionStopDialogRequested() {
            if (view.sessionStopDialogActive || stopWindow.visible)
                return;
            menuController.close();
            if (view.useSeparateMenuWindow) {
                stopWindow.showPrompt();
            } else {
                view.sessionStopDialogActive = true;
                stopPopup.open();
            }
            view.updateInteraction();
            Rovend.window.requestOverlayUpdate();
        }
    }

    Connections {
        target: Rovend.window
        function onMenuRequested() {
            if (view.sessionPinDialogActive || view.sessionStopDialogActive || pinWindow.visible || stopWindow.visible)
                return;
            menuController.toggle();
            Rovend.window.requestOverlayUpdate();
        }
        function onLoadingTransitionCompleteChanged() {
            if (Rovend.window.loadingTransitionComplete) {
                view.sessionLoading = false;
                Rovend.window.noteLoadingTransitionComplete();
                Rovend.window.requestOverlayUpdate();
            } else if (Rovend.session) {
                view.sessionLoading = !view.videoOff;
            }
        }
    }

    Connections {
        target: Rovend.session
        ignoreUnknownSignals: true
        function onConnectedChanged() {
            if (view.videoOff)
                view.sessionLoading = false;
        }
    }

    Timer {
        id: leaveTimer
        interval: view.returnDelay
        onTriggered: root.showMainView()
    }

    // The black cover.
    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: view.sessionError || view.sessionLoading || view.videoOff ? 1.0 : 0.0
        Behavior on opacity { NumberAnimation { duration: 250 } }
    }

    QQC.BusyIndicator {
        id: busy
        anchors { horizontalCenter: parent.horizontalCenter; verticalCenter: parent.verticalCenter; verticalCenterOffset: parent.height / 4 }
        width: 70
        height: 70
        visible: view.sessionLoading
        running: visible
    }
    QQC.Label {
        id: hintLabel
        anchors { horizontalCenter: parent.horizontalCenter; top: busy.bottom; topMargin: 30 }
        visible: view.sessionLoading
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        text: {
            let hint = Rovend.settings.audioVideoDisabled === 1 ? qsTr("Audio Disabled in settings\n") : "";
            hint += qsTr("Press %1 to open stream menu").arg(Rovend.controllers.length > 0 ? Rovend.settings.stringForStreamMenuShortcut() : "Ctrl+O");
            if (Rovend.settings.dpadTouchEnabled)
                hint += "\n" + qsTr("Press %1 to toggle between regular dpad and dpad touch").arg(Rovend.settings.stringForDpadShortcut());
            return hint;
        }
    }

    // Video off: the notice in place of the picture.
    QQC.Label {
        id: videoOffTitle
        anchors { horizontalCenter: parent.horizontalCenter; bottom: busy.top; bottomMargin: 20 }
        visible: !view.sessionLoading && !view.sessionError && view.videoOff
        text: (Rovend.settings.audioVideoDisabled & 0x01) ? qsTr("Audio and Video Disabled") : qsTr("Video Disabled")
        font.pixelSize: 24
    }
    QQC.Label {
        anchors { horizontalCenter: parent.horizontalCenter; top: videoOffTitle.bottom; topMargin: 10 }
        visible: videoOffTitle.visible
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 20
        text: (Rovend.settings.audioVideoDisabled & 0x01)
              ? qsTr("You have disabled audio and video in your settings.\nTo re-enable change Audio/Video to Audio and Video Enabled in the General tab of the settings.")
              : qsTr("You have disabled video in your settings.\nTo re-enable change Audio/Video to Audio and Video Enabled in the General tab of the settings.")
    }

    // A failed session: its title and text, then the console list.
    QQC.Label {
        id: errorTitleLabel
        objectName: "errorTitle"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: busy.top; bottomMargin: 20 }
        visible: text !== ""
        textFormat: Text.PlainText
        font.pixelSize: 24
        onTextChanged: {
            if (errorTitleLabel.text !== "")
                view.grabInput(errorTitleLabel);
        }
        Keys.onReturnPressed: view.goToConsoleList()
        Keys.onEscapePressed: view.goToConsoleList()
    }
    QQC.Label {
        id: errorTextLabel
        anchors { horizontalCenter: parent.horizontalCenter; top: errorTitleLabel.bottom; topMargin: 10 }
        visible: errorTitleLabel.visible
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        font.pixelSize: 20
    }
    // What to check, and how to leave a direct stream's error.
    QQC.Label {
        id: errorAdviceLabel
        objectName: "errorAdvice"
        anchors { horizontalCenter: parent.horizontalCenter; top: errorTextLabel.bottom; topMargin: 20 }
        width: Math.min(implicitWidth, view.width * 0.8)
        visible: errorTitleLabel.visible && text !== ""
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        font.pixelSize: 18
        text: {
            let advice = Rovend.window.streamFailureAdvice || "";
            if (Rovend.window.directStream)
                advice += (advice !== "" ? "\n\n" : "") + qsTr("Press Enter or Escape, or close the window, to quit.");
            return advice;
        }
    }

    // The console cannot show its picture (protected content).
    ColumnLayout {
        id: notice
        anchors.centerIn: parent
        spacing: 30
        readonly property bool shown: Rovend.window.hasVideo && Rovend.session !== null && Rovend.session.cantDisplay
        readonly property alias button: homeButton
        opacity: shown ? 1.0 : 0.0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
        onShownChanged: {
            if (shown) {
                menuController.close();
                view.grabInput(homeButton);
            } else {
                view.releaseInput();
            }
        }
        QQC.Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("The screen contains content that can't be displayed using Remote Play.")
        }
        QQC.Button {
            id: homeButton
            objectName: "homeButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: 60
            text: qsTr("Go to Home Screen")
            Material.background: activeFocus ? Material.accent : undefined
            onClicked: Rovend.sessionGoHome()
            Keys.onReturnPressed: clicked()
            Keys.onEscapePressed: clicked()
        }
    }

    // Weak network: shown while the packet loss is above the chosen limit.
    Timer {
        id: lossTimer
        interval: view.lossInterval
        repeat: true
        running: Rovend.session !== null && Rovend.session.averagePacketLoss > Rovend.settings.wifiDroppedNotif * 0.01
    }
    QQC.RoundButton {
        objectName: "weakNetwork"
        anchors { top: parent.top; right: parent.right; margins: 40 }
        padding: 20
        checkable: true
        checked: true
        focusPolicy: Qt.NoFocus
        Material.background: Material.accent
        icon.source: "qrc:/icons/discover-off-24px.svg"
        icon.width: 50
        icon.height: 50
        opacity: lossTimer.running ? 0.7 : 0.0
        Behavior on opacity { NumberAnimation { duration: 400 } }
    }

    // The menu in the scene: a band at the bottom that slides in and out.
    Item {
        id: sceneMenu
        x: 0
        width: view.width
        height: view.streamMenuHeight
        y: menuController.open ? view.height - height : view.height
        visible: !view.useSeparateMenuWindow && (menuController.open || menuController.closing)
        enabled: menuController.open
        Behavior on y { NumberAnimation { duration: view.slideDuration } }
        onVisibleChanged: {
            if (visible)
                view.grabInput(sceneMenuContent.closeButton);
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(0.5, 0.5, 0.5, 0.0) }
                GradientStop { position: 0.7; color: Qt.rgba(0.5, 0.5, 0.5, 0.7) }
                GradientStop { position: 1.0; color: Qt.rgba(0.5, 0.5, 0.5, 0.9) }
            }
        }
        StreamMenuWindow.MenuContent {
            id: sceneMenuContent
            anchors.fill: parent
            sceneForm: true
            onCloseRequested: menuController.close()
            onDisplaySettingsRequested: {
                menuController.close();
                root.openDisplaySettings();
            }
            onPlaceboSettingsRequested: {
                menuController.close();
                root.openPlaceboSettings();
            }
            onMainViewRequested: root.showMainView()
        }
    }
    Timer {
        id: sceneSlideOut
        interval: view.slideDuration
        onTriggered: {
            if (!view.useSeparateMenuWindow)
                menuController.slideOutEnded();
        }
    }
    Connections {
        target: menuController
        function onOpenChanged() {
            if (!menuController.open && !view.useSeparateMenuWindow)
                sceneSlideOut.restart();
        }
    }

    StreamMenuWindow {
        id: separateMenu
        transientParent: view.Window.window
        open: view.useSeparateMenuWindow && menuController.open
        closing: view.useSeparateMenuWindow && menuController.closing
        x: view.menuX
        openY: view.menuY
        width: view.menuWidth
        slideDuration: view.slideDuration
        onCloseRequested: menuController.close()
        onDisplaySettingsRequested: {
            menuController.close();
            root.openDisplaySettings();
        }
        onPlaceboSettingsRequested: {
            menuController.close();
            root.openPlaceboSettings();
        }
        onMainViewRequested: root.showMainView()
        onCloseAnimationFinished: {
            if (view.Window.window)
                view.Window.window.requestActivate();
            menuController.slideOutEnded();
        }
    }

    // The stop prompt: whether the console should sleep. Action 0 none, 1 sleep, 2 no.
    component StopContent: ColumnLayout {
        id: stopContent
        property int action: 0
        readonly property alias sleepButton: sleepControl
        signal done()
        spacing: 20
        QQC.Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Disconnect Session")
            font { bold: true; pixelSize: 24 }
        }
        QQC.Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Do you want the Console to go into sleep mode?")
            font.pixelSize: 20
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 20
            QQC.Button {
                id: sleepControl
                objectName: "sleepButton"
                Layout.preferredWidth: 200
                Layout.preferredHeight: 80
                font.pixelSize: 24
                text: qsTr("Sleep")
                Material.background: activeFocus ? Material.accent : undefined
                KeyNavigation.right: noControl
                Keys.onReturnPressed: clicked()
                onClicked: {
                    stopContent.action = 1;
                    stopContent.done();
                }
            }
            QQC.Button {
                id: noControl
                objectName: "noButton"
                Layout.preferredWidth: 200
                Layout.preferredHeight: 80
                font.pixelSize: 24
                text: qsTr("No")
                Material.background: activeFocus ? Material.accent : undefined
                KeyNavigation.left: sleepControl
                Keys.onReturnPressed: clicked()
                onClicked: {
                    stopContent.action = 2;
                    stopContent.done();
                }
            }
        }
        Keys.onEscapePressed: {
            stopContent.action = 0;
            stopContent.done();
        }
    }
    function stopPromptClosed(action) {
        releaseInput();
        sessionStopDialogActive = false;
        updateInteraction();
        if (action === 1 || action === 2)
            Rovend.stopSession(action === 1);
    }

    QQC.Popup {
        id: stopPopup
        parent: QQC.Overlay.overlay
        x: Math.round((parent.width - width) / 2)
        y: Math.round((parent.height - height) / 2)
        modal: true
        padding: 30
        closePolicy: QQC.Popup.NoAutoClose
        readonly property alias content: stopPopupContent
        onAboutToShow: stopPopupContent.action = 0
        onOpened: view.grabInput(stopPopupContent.sleepButton)
        onClosed: view.stopPromptClosed(stopPopupContent.action)
        StopContent {
            id: stopPopupContent
            onDone: stopPopup.close()
        }
    }

    Window {
        id: stopWindow
        objectName: "stopWindow"
        readonly property alias content: stopWindowContent
        transientParent: view.Window.window
        flags: Qt.Dialog | Qt.FramelessWindowHint
        modality: Qt.ApplicationModal
        color: "transparent"
        width: 700
        height: 260
        x: view.centredOnWindow(width, true)
        y: view.centredOnWindow(height, false)
        function showPrompt() {
            stopWindowContent.action = 0;
            show();
            requestActivate();
            view.grabInput(stopWindowContent.sleepButton);
        }
        onActiveChanged: {
            if (active && visible && !activeFocusItem)
                stopWindowContent.sleepButton.forceActiveFocus(Qt.TabFocusReason);
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Material.background
            border { width: 1; color: "#666666" }
        }
        StopContent {
            id: stopWindowContent
            anchors.centerIn: parent
            onDone: {
                stopWindow.hide();
                view.stopPromptClosed(action);
            }
        }
    }

    // The console's login PIN.
    QQC.Dialog {
        id: pinDialog
        parent: QQC.Overlay.overlay
        x: Math.round((parent.width - width) / 2)
        y: Math.round((parent.height - height) / 2)
        modal: true
        title: qsTr("Console Login PIN")
        closePolicy: QQC.Popup.NoAutoClose
        standardButtons: QQC.Dialog.Ok | QQC.Dialog.Cancel
        readonly property alias field: pinField
        onOpened: view.grabInput(pinField)
        onAccepted: Rovend.enterPin(pinField.text)
        onRejected: Rovend.stopSession(false)
        onClosed: {
            view.releaseInput();
            view.sessionPinDialogActive = false;
            view.updateInteraction();
        }
        Component.onCompleted: standardButton(QQC.Dialog.Ok).enabled = Qt.binding(() => pinField.acceptableInput)
        QQC.TextField {
            id: pinField
            objectName: "pinField"
            width: 200
            validator: RegularExpressionValidator { regularExpression: /[0-9]{4}/ }
            echoMode: Rovend.settings.streamerMode ? TextInput.Password : TextInput.Normal
            Keys.onReturnPressed: {
                if (acceptableInput)
                    pinDialog.accept();
            }
        }
    }

    Window {
        id: pinWindow
        objectName: "pinWindow"
        readonly property alias field: pinWindowField
        transientParent: view.Window.window
        flags: Qt.Dialog | Qt.FramelessWindowHint
        modality: Qt.ApplicationModal
        color: "transparent"
        width: 360
        height: 220
        x: view.centredOnWindow(width, true)
        y: view.centredOnWindow(height, false)
        function showPrompt() {
            pinWindowField.text = "";
            show();
            requestActivate();
            pinWindowField.forceActiveFocus(Qt.TabFocusReason);
        }
        onActiveChanged: {
            if (active && visible)
                pinWindowField.forceActiveFocus(Qt.TabFocusReason);
        }
        function finish(call) {
            hide();
            call();
            view.updateInteraction();
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Material.background
            border { width: 1; color: "#666666" }
        }
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 20
            QQC.Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Console Login PIN")
                font { bold: true; pixelSize: 24 }
            }
            QQC.TextField {
                id: pinWindowField
                objectName: "pinWindowField"
                Layout.preferredWidth: 200
                Layout.alignment: Qt.AlignHCenter
                validator: RegularExpressionValidator { regularExpression: /[0-9]{4}/ }
                echoMode: Rovend.settings.streamerMode ? TextInput.Password : TextInput.Normal
                Keys.onReturnPressed: {
                    if (acceptableInput)
                        pinWindow.finish(() => Rovend.enterPin(pinWindowField.text));
                }
                Keys.onEscapePressed: pinWindow.finish(() => {})
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                QQC.Button {
                    text: qsTr("Cancel")
                    onClicked: pinWindow.finish(() => Rovend.stopSession(false))
                }
                QQC.Button {
                    text: qsTr("OK")
                    enabled: pinWindowField.acceptableInput
                    onClicked: pinWindow.finish(() => Rovend.enterPin(pinWindowField.text))
                }
            }
        }
    }
}
