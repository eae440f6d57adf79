import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import QtQuick.Controls as QQC
import QtQuick.Controls.Material
import org.mervale.rovending

// The stream menu as a window of its own above the render window (the OpenGL renderer draws no scene over the video
// there). Its content, `MenuContent`, is the same one the stream page shows in the scene with Vulkan.
Window {
    id: menuWindow
    objectName: "streamMenuWindow"

    property bool open: false
    property bool closing: false
    property real openY: 0
    property int slideDuration: 250
    readonly property alias content: menuContent

    signal closeRequested()
    signal displaySettingsRequested()
    signal placeboSettingsRequested()
    signal mainViewRequested()
    signal closeAnimationFinished()

    component MenuButton: QQC.Button {
        id: menuButton
        property int preset: -1
        Layout.fillHeight: true
        flat: true
        Material.background: activeFocus ? Material.accent : "transparent"
        Keys.onReturnPressed: {
            if (checkable) {
                toggle();
                toggled();
            } else {
                clicked();
            }
        }
    }
    component PresetButton: MenuButton {
        id: presetButton
        checkable: true
        // A preset whose shaders this build lacks is shown but not offered.
        enabled: Rovend.settings.unavailablePresets.indexOf(preset) < 0
        checked: Rovend.window.videoPreset === preset
        onToggled: {
            Rovend.settings.videoPreset = preset;
            checked = Qt.binding(() => Rovend.window.videoPreset === presetButton.preset);
        }
    }
    component Separator: Rectangle {
        Layout.preferredWidth: 1
        Layout.preferredHeight: 100
        color: "#888888"
    }

    // The menu's row of controls and the stream's figures. Escape on any control asks to close the menu.
    component MenuContent: Item {
        id: content
        property bool sceneForm: true
        readonly property alias closeButton: closeControl
        readonly property alias volumeSlider: volume
        readonly property alias volumeLabel: volumeText
        readonly property alias zoomSlider: zoom
        readonly property alias zoomLabel: zoomText
        readonly property alias hostLabel: hostText
        readonly property alias lossLabel: lossText
        readonly property bool zoomMode: Rovend.window.videoMode === RovendWindow.Zoom
        readonly property bool customPreset: Rovend.window.videoPreset === RovendWindow.Custom

        signal closeRequested()
        signal displaySettingsRequested()
        signal placeboSettingsRequested()
        signal mainViewRequested()

        function escaped(text) {
            return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
        }
        function zoomText(value) {
            if (value <= -1)
                return qsTr("No Black Bars");
            if (value >= 0)
                return (value + 1).toFixed(2) + " x";
            return value.toFixed(2) + " x";
        }
        // The profile's preset: the window renders the stored one.
        function setPreset(value) {
            Rovend.settings.videoPreset = value;
        }

        Keys.onEscapePressed: content.closeRequested()

        RowLayout {
            id: controls
            anchors { left: parent.left; leftMargin: 30; bottom: parent.bottom; bottomMargin: 40 }
            height: 130
            spacing: 10
            // On a narrow window (1280 pixels) the row is drawn smaller, so that every control stays on the screen
            // beside the stream's figures.
            transformOrigin: Item.BottomLeft
            scale: Math.min(1.0, Math.max(0.1, content.width - figures.width - 90) / Math.max(1, implicitWidth))

            MenuButton {
                id: closeControl
                objectName: "menuClose"
                text: "×"
                font.pixelSize: 50
                down: activeFocus
                onClicked: {
                    if (Rovend.session)
                        Rovend.window.close();
                    else
                        content.mainViewRequested();
                }
                KeyNavigation.right: volume
            }
            Separator {}
            ColumnLayout {
                QQC.Slider {
                    id: volume
                    objectName: "volumeSlider"
                    Layout.alignment: Qt.AlignHCenter
                    orientation: Qt.Vertical
                    from: 0
                    to: 128
                    stepSize: 1
                    Layout.preferredHeight: 100
                    value: Rovend.settings.audioVolume
                    onMoved: Rovend.settings.audioVolume = value
                    KeyNavigation.left: closeControl
                    KeyNavigation.right: mic
                }
                QQC.Label {
                    id: volumeText
                    Layout.alignment: Qt.AlignHCenter
                    text: Math.round(volume.value / 128 * 100) + qsTr("% Volume")
                }
            }
            Separator {}
            MenuButton {
                id: mic
                objectName: "menuMic"
                text: qsTr("Mic")
                checkable: true
                enabled: Rovend.session !== null && Rovend.session.connected
                checked: Rovend.session !== null && !Rovend.session.muted
                onToggled: {
                    Rovend.session.muted = !Rovend.session.muted;
                    checked = Qt.binding(() => Rovend.session !== null && !Rovend.session.muted);
                }
                KeyNavigation.left: volume
                KeyNavigation.right: zoomButton
            }
            MenuButton {
                id: zoomButton
                objectName: "menuZoom"
                text: qsTr("Zoom")
                checkable: true
                checked: content.zoomMode
                onToggled: {
                    Rovend.window.videoMode = content.zoomMode ? RovendWindow.Normal : RovendWindow.Zoom;
                    checked = Qt.binding(() => content.zoomMode);
                }
                KeyNavigation.left: mic
                KeyNavigation.right: content.zoomMode ? zoom : stretch
            }
            ColumnLayout {
                visible: content.zoomMode
                QQC.Slider {
                    id: zoom
                    objectName: "zoomSlider"
                    Layout.alignment: Qt.AlignHCenter
                    orientation: Qt.Vertical
                    from: -1
                    to: 4
                    stepSize: 0.01
                    Layout.preferredHeight: 100
                    value: Rovend.window.ZoomFactor
                    // stored in the profile, from where the window takes it
                    onMoved: Rovend.settings.sZoomFactor = value
                    KeyNavigation.left: zoomButton
                    KeyNavigation.right: stretch
                }
                QQC.Label {
                    id: zoomText
                    Layout.alignment: Qt.AlignHCenter
                    text: content.zoomText(zoom.value)
                }
            }
            Separator {}
            MenuButton {
                id: stretch
                objectName: "menuStretch"
                text: qsTr("Stretch")
                checkable: true
                checked: Rovend.window.videoMode === RovendWindow.Stretch
                onToggled: {
                    Rovend.window.videoMode = Rovend.window.videoMode === RovendWindow.Stretch ? RovendWindow.Normal : RovendWindow.Stretch;
                    checked = Qt.binding(() => Rovend.window.videoMode === RovendWindow.Stretch);
                }
                KeyNavigation.left: content.zoomMode ? zoom : zoomButton
                KeyNavigation.right: presetDefault
            }
            PresetButton {
                id: presetDefault
                objectName: "presetDefault"
                text: qsTr("Default")
                preset: RovendWindow.Default
                KeyNavigation.left: stretch
                KeyNavigation.right: presetHq
            }
            Separator {}
            PresetButton {
                id: presetHq
                objectName: "presetHighQuality"
                text: qsTr("High Quality")
                preset: RovendWindow.HighQuality
                KeyNavigation.left: presetDefault
                KeyNavigation.right: presetSpatial
            }
            PresetButton {
                id: presetSpatial
                objectName: "presetSpatial"
                text: qsTr("HQ + Spatial")
                preset: RovendWindow.HighQualitySpatial
                KeyNavigation.left: presetHq
                KeyNavigation.right: presetAdvanced
            }
            PresetButton {
                id: presetAdvanced
                objectName: "presetAdvancedSpatial"
                text: qsTr("HQ + Adv Spatial")
                preset: RovendWindow.HighQualityAdvancedSpatial
                KeyNavigation.left: presetSpatial
                KeyNavigation.right: presetCustom
            }
            Separator {}
            PresetButton {
                id: presetCustom
                objectName: "presetCustom"
                text: qsTr("Custom")
                preset: RovendWindow.Custom
                KeyNavigation.left: presetAdvanced
                KeyNavigation.right: displayButton
            }
            MenuButton {
                id: displayButton
                objectName: "menuDisplay"
                text: qsTr("Display")
                icon.source: "qrc:/icons/settings-20px.svg"
                onClicked: content.displaySettingsRequested()
                KeyNavigation.left: presetCustom
                KeyNavigation.right: content.customPreset ? placeboButton : null
            }
            MenuButton {
                id: placeboButton
                objectName: "menuPlacebo"
                text: qsTr("Placebo")
                visible: content.customPreset
                icon.source: "qrc:/icons/settings-20px.svg"
                onClicked: content.placeboSettingsRequested()
                KeyNavigation.left: displayButton
            }
        }

        ColumnLayout {
            id: figures
            anchors { right: parent.right; rightMargin: 30; verticalCenter: parent.verticalCenter }
            spacing: 4
            RowLayout {
                Layout.alignment: Qt.AlignRight
                QQC.Label {
                    objectName: "bitrate"
                    text: Rovend.session ? Rovend.session.measuredBitrate.toFixed(1) : "0.0"
                    font { bold: true; pixelSize: 28 }
                    color: Material.accent
                }
                QQC.Label {
                    text: "Mbps"
                    font.pixelSize: 18
                }
            }
            QQC.Label {
                id: hostText
                objectName: "hostLabel"
                Layout.alignment: Qt.AlignRight
                textFormat: Text.StyledText
                readonly property string host: Rovend.settings.streamerMode ? qsTr("hidden")
                                                                            : (Rovend.session ? Rovend.session.host : "")
                text: (Rovend.session && Rovend.session.connected ? qsTr("Connected to <b>%1</b>") : qsTr("Connecting to <b>%1</b>"))
                      .arg(content.escaped(host))
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: 12
                QQC.Label {
                    text: qsTr("packet loss")
                    font.pixelSize: 15
                }
                QQC.Label {
                    id: lossText
                    objectName: "lossLabel"
                    readonly property real percent: Rovend.session ? Rovend.session.averagePacketLoss * 100 : 0
                    textFormat: Text.StyledText
                    text: "%1<font size=\"1\">%</font>".arg(isFinite(percent) ? percent.toFixed(1) : "0")
                    font { bold: true; pixelSize: 18 }
                    color: "#ef9a9a"
                }
                QQC.Label {
                    visible: Rovend.window.droppedFrames !== 0
                    text: qsTr("dropped frames")
                    font.pixelSize: 15
                }
                QQC.Label {
                    objectName: "droppedLabel"
                    visible: Rovend.window.droppedFrames !== 0
                    text: Rovend.window.droppedFrames
                    font { bold: true; pixelSize: 18 }
                    color: "#ef9a9a"
                }
            }
        }
    }

    flags: Qt.Tool | Qt.FramelessWindowHint
    modality: Qt.NonModal
    color: "transparent"
    height: 200
    y: open ? openY : openY + 200
    Behavior on y { NumberAnimation { duration: menuWindow.slideDuration } }
    visible: open || closing

    function focusClose() {
        focusTimer.restart();
    }
    onVisibleChanged: {
        if (visible) {
            requestActivate();
            focusClose();
        }
    }
    onActiveChanged: {
        if (active)
            focusClose();
    }
    onOpenChanged: {
        if (!open)
            slideOut.restart();
    }

    Timer {
        id: focusTimer
        interval: 0
        onTriggered: menuContent.closeButton.forceActiveFocus(Qt.TabFocusReason)
    }
    Timer {
        id: slideOut
        interval: menuWindow.slideDuration
        onTriggered: {
            if (!menuWindow.open)
                menuWindow.closeAnimationFinished();
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "#2b2b2b"
    }
    MenuContent {
        id: menuContent
        anchors.fill: parent
        sceneForm: false
        focus: true
        onCloseRequested: menuWindow.closeRequested()
        onDisplaySettingsRequested: menuWindow.displaySettingsRequested()
        onPlaceboSettingsRequested: menuWindow.placeboSettingsRequested()
        onMainViewRequested: menuWindow.mainViewRequested()
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Cancel || event.key === Qt.Key_Menu
                    || (menuWindow.open && event.key === Qt.Key_O && (event.modifiers & Qt.ControlModifier))) {
                menuWindow.closeRequested();
                event.accepted = true;
            }
        }
    }
}
