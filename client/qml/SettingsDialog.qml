import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import QtQuick.Controls.Material
import org.mervale.rovending
import "controls" as C

// The client's settings: nine tabs, each control writing its setting of the current profile at once.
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
    readonly property var buttonChoices: ["Not Used", "Cross", "Moon", "Box", "Pyramid", "Dpad Left", "Dpad Right",
        "Dpad Up", "Dpad Down", "L1", "R1", "L3", "R3", "Options", "Share", "Touchpad", "PS"]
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
        switch (index) {
        case 0: return disconnectRow.control;
        case 1: return decoderBox;
        case 2: return consoleBox;
        case 3: return deviceRows.itemAt(0).control;
        case 4: return registerButton;
        case 5: return resetKeysButton;
        case 6: return changeMappingButton;
        case 7:
            // The first shown of the two sign-in buttons and the three hole-punching controls.
            return dialog.signedIn ? clearTokenButton : loginButton;
        case 8: return manageProfilesButton;
        }
        return null;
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

    // A tab's scrolling area.
    component TabArea: Flickable {
        id: area
        clip: true
        topMargin: 20
        bottomMargin: 20
        contentWidth: width
        flickableDirection: Flickable.VerticalFlick
        QQC.ScrollBar.vertical: QQC.ScrollBar {
            policy: area.contentHeight > area.height ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AlwaysOff
        }
    }
    component RightLabel: QQC.Label {
        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
    }
    // A button-choice box storing the controller button's number.
    component ButtonChoice: C.ComboBox {
        property string setting
        model: dialog.buttonChoices
        currentIndex: Rovend.settings[setting]
        onActivated: (index) => {
            Rovend.settings[setting] = index;
            currentIndex = Qt.binding(() => Rovend.settings[setting]);
        }
        KeyNavigation.priority: KeyNavigation.BeforeItem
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

            // General
            TabArea {
                objectName: "generalArea"
                contentHeight: general.implicitHeight
                SettingColumn {
                    id: general
                    x: 20
                    spacing: 10
                    SettingRow {
                        id: disconnectRow
                        label: qsTr("Action On Disconnect:"); setting: "disconnectAction"; firstInFocusChain: true
                        entries: [qsTr("Do Nothing"), qsTr("Enter Sleep Mode"), qsTr("Ask")]; defaultText: qsTr("(Ask)")
                    }
                    SettingRow {
                        label: qsTr("Action On Suspend:"); setting: "suspendAction"
                        entries: [qsTr("Do Nothing"), qsTr("Enter Sleep Mode")]; defaultText: qsTr("(Do Nothing)")
                    }
                    SettingRow {
                        visible: Rovend.settings.steamDeckHaptics !== undefined
                        label: qsTr("Steam Deck Haptics:"); kind: "check"; setting: "steamDeckHaptics"
                        text: qsTr("True haptics for SteamDeck, better quality but noisier"); defaultText: qsTr("(Unchecked)")
                    }
                    SettingRow {
                        visible: Rovend.settings.verticalDeck !== undefined
                        label: qsTr("Steam Deck Vertical:"); kind: "check"; setting: "verticalDeck"
                        text: qsTr("Use Steam Deck in vertical orientation (motion controls)"); defaultText: qsTr("(Unchecked)")
                    }
                    SettingRow {
                        label: qsTr("Audio/Video:"); setting: "audioVideoDisabled"
                        entries: [qsTr("Audio and Video Enabled"), qsTr("Audio Disabled"), qsTr("Video Disabled"),
                            qsTr("Audio and Video Disabled")]
                        defaultText: qsTr("(Audio and Video Enabled)")
                    }
                    SettingRow {
                        label: qsTr("Log Directory:"); kind: "custom"; name: "logDirectoryRow"; setting: ""
                        QQC.Label {
                            objectName: "logDirectory"
                            Layout.maximumWidth: 600
                            text: Rovend.settings.logDirectory
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 10
                            elide: Text.ElideNone
                        }
                        C.Button {
                            objectName: "openLogDirectory"
                            text: qsTr("Open")
                            onClicked: dialog.openExternally("file://" + Rovend.settings.logDirectory)
                        }
                    }
                    SettingRow {
                        id: streamerRow
                        label: qsTr("Streamer Mode (Hides Info)"); kind: "check"; setting: "streamerMode"
                        defaultText: qsTr("(Unchecked)")
                    }
                    SettingRow {
                        label: qsTr("Stream Menu Shortcut Enabled"); kind: "custom"; name: "streamMenuEnabledRow"; setting: ""
                        defaultText: qsTr("(Checked)")
                        C.CheckBox {
                            id: streamMenuCheck
                            objectName: "streamMenuEnabled"
                            checked: Rovend.settings.streamMenuEnabled
                            onToggled: {
                                Rovend.settings.streamMenuEnabled = !Rovend.settings.streamMenuEnabled;
                                checked = Qt.binding(() => Rovend.settings.streamMenuEnabled);
                            }
                            KeyNavigation.priority: KeyNavigation.BeforeItem
                            KeyNavigation.up: streamerRow.control
                            KeyNavigation.down: menuCombo.visible ? menu1 : streamMenuCheck
                        }
                    }
                    SettingRow {
                        id: menuCombo
                        objectName: "streamMenuCombo"
                        visible: Rovend.settings.streamMenuEnabled
                        label: qsTr("Stream Menu Combo:"); kind: "custom"; name: "streamMenuComboRow"; setting: ""
                        defaultText: qsTr("(L1+R1+L3+R3)")
                        ButtonChoice {
                            id: menu1; objectName: "streamMenuShortcut1"; setting: "streamMenuShortcut1"
                            KeyNavigation.right: menu2; KeyNavigation.up: streamMenuCheck; KeyNavigation.down: menu1
                        }
                        ButtonChoice {
                            id: menu2; objectName: "streamMenuShortcut2"; setting: "streamMenuShortcut2"
                            KeyNavigation.left: menu1; KeyNavigation.right: menu3; KeyNavigation.up: streamMenuCheck
                            KeyNavigation.down: menu2
                        }
                        ButtonChoice {
                            id: menu3; objectName: "streamMenuShortcut3"; setting: "streamMenuShortcut3"
                            KeyNavigation.left: menu2; KeyNavigation.right: menu4; KeyNavigation.up: streamMenuCheck
                            KeyNavigation.down: menu3
                        }
                        ButtonChoice {
                            id: menu4; objectName: "streamMenuShortcut4"; setting: "streamMenuShortcut4"
                            lastInFocusChain: true
                            KeyNavigation.left: menu3; KeyNavigation.up: streamMenuCheck; KeyNavigation.down: menu4
                        }
                    }
                }
            }

            // Video
            TabArea {
                objectName: "videoArea"
                contentHeight: video.implicitHeight
                SettingColumn {
                    id: video
                    x: 20
                    spacing: 10
                    SettingRow {
                        label: qsTr("Hardware Decoder:"); kind: "custom"; name: "decoderRow"; setting: ""
                        defaultText: qsTr("(Auto)")
                        C.ComboBox {
                            id: decoderBox
                            objectName: "decoder"
                            Layout.preferredWidth: 220
                            firstInFocusChain: true
                            model: Rovend.settings.availableDecoders
                            currentIndex: Math.max(0, Rovend.settings.availableDecoders.indexOf(Rovend.settings.decoder))
                            onActivated: (index) => {
                                Rovend.settings.decoder = index === 0 ? "" : Rovend.settings.availableDecoders[index];
                                currentIndex = Qt.binding(() => Math.max(0, Rovend.settings.availableDecoders.indexOf(Rovend.settings.decoder)));
                            }
                            KeyNavigation.priority: KeyNavigation.BeforeItem
                            KeyNavigation.right: zeroCopy
                            KeyNavigation.down: windowTypeRow.control
                        }
                        QQC.Label { text: qsTr("Zero-Copy") }
                        C.CheckBox {
                            id: zeroCopy
                            objectName: "useZeroCopy"
                            checked: Rovend.settings.useZeroCopy
                            onToggled: {
                                Rovend.settings.useZeroCopy = checked;
                                checked = Qt.binding(() => Rovend.settings.useZeroCopy);
                            }
                            KeyNavigation.priority: KeyNavigation.BeforeItem
                            KeyNavigation.left: decoderBox
                            KeyNavigation.down: windowTypeRow.control
                        }
                    }
                    SettingRow {
                        id: windowTypeRow
                        label: qsTr("Window Type:"); setting: "windowType"
                        entries: [qsTr("Stream Resolution"), qsTr("Custom Resolution"), qsTr("Adjust Resolution Manually"),
                            qsTr("Fullscreen"), qsTr("Zoom [adjust zoom using slider in stream menu]"), qsTr("Stretch")]
                        defaultText: qsTr("(Fullscreen)")
                        Component.onCompleted: control.popup.width = 500
                    }
                    Repeater {
                        model: [
                            { label: qsTr("Custom Resolution Width"), setting: "customResolutionWidth", dflt: qsTr("(1920)") },
                            { label: qsTr("Custom Resolution Height"), setting: "customResolutionHeight", dflt: qsTr("(1080)") },
                        ]
                        SettingRow {
                            required property var modelData
                            visible: Rovend.settings.windowType === 1
                            label: modelData.label; kind: "custom"; name: modelData.setting + "Row"; setting: ""
                            defaultText: modelData.dflt
                            C.TextField {
                                objectName: modelData.setting
                                Layout.preferredWidth: 200
                                readonly property bool valid: /^\d+$/.test(text) && Number(text) <= 9999
                                text: String(Rovend.settings[modelData.setting])
                                Material.accent: valid ? undefined : Material.Red
                                onEditingFinished: {
                                    const value = /^\d+$/.test(text) ? Number(text) : -1;
                                    if (value >= 0 && value <= 9999) {
                                        Rovend.settings[modelData.setting] = value;
                                        text = Qt.binding(() => String(Rovend.settings[modelData.setting]));
                                    } else {
                                        Rovend.settings[modelData.setting] = 0;
                                        text = "";
                                    }
                                }
                            }
                        }
                    }
                    SettingRow {
                        label: qsTr("Toggle Fullscreen on Double-click:"); kind: "check"; setting: "fullscreenDoubleClick"
                        defaultText: qsTr("(Unchecked)")
                    }
                    SettingRow {
                        label: qsTr("Hide Cursor during Stream"); kind: "check"; setting: "hideCursor"
                        defaultText: qsTr("(Checked)")
                    }
                    SettingRow {
                        label: qsTr("Vertical Sync:"); kind: "check"; setting: "vSyncEnabled"; defaultText: qsTr("(Unchecked)")
                        toggle: (checked) => {
                            Rovend.settings.vSyncEnabled = checked;
                            if (Rovend.window.runtimeRendererBackend === 1)
                                dialog.restartProgram();
                        }
                    }
                    SettingRow {
                        label: qsTr("Render Preset:"); setting: "videoPreset"; controlWidth: 520
                        entries: [qsTr("Fast"), qsTr("Default"), qsTr("High Quality"), qsTr("High Quality + Spatial Upscaling"),
                            qsTr("High Quality + Advanced Spatial Upscaling"), qsTr("Custom")]
                        unavailable: Rovend.settings.unavailablePresets
                        defaultText: qsTr("(High Quality)")
                        choose: (index) => {
                            Rovend.settings.videoPreset = index;
                            Rovend.window.videoPreset = index;
                        }
                    }
                    SettingRow {
                        label: qsTr("Frame Delivery:"); name: "directFrameMapping"; setting: "directFrameMapping"
                        entries: [qsTr("Direct Mapping"), qsTr("Frame Queue")]
                        toIndex: (value) => value ? 0 : 1
                        defaultText: qsTr("(Direct Mapping)")
                        choose: (index) => {
                            const direct = index === 0;
                            if (direct === Rovend.settings.directFrameMapping)
                                return;
                            Rovend.settings.directFrameMapping = direct;
                            dialog.restartProgram();
                        }
                    }
                    SettingRow {
                        label: qsTr("Frame Mixer:"); setting: "placeboFrameMixer"
                        enabled: !Rovend.settings.directFrameMapping
                        entries: [qsTr("None"), qsTr("Oversample"), qsTr("Hermite"), qsTr("Linear"), qsTr("Cubic")]
                        toIndex: (value) => Rovend.settings.directFrameMapping ? 0 : value
                        defaultText: qsTr("(None)")
                    }
                    SettingRow {
                        label: qsTr("Renderer Backend:"); setting: "rendererBackend"
                        entries: [qsTr("Vulkan"), qsTr("OpenGL")]
                        defaultText: qsTr("(Vulkan)")
                        choose: (index) => {
                            if (index === Rovend.settings.rendererBackend)
                                return;
                            Rovend.settings.rendererBackend = index;
                            dialog.restartProgram();
                        }
                    }
                    SettingRow {
                        visible: Rovend.settings.rendererBackend === 0
                        label: qsTr("Vulkan Deferred Swap:"); kind: "check"; setting: "vulkanDeferredSwap"
                        defaultText: qsTr("(Unchecked)")
                    }
                    SettingRow {
                        visible: Rovend.window.videoPreset === 5
                        label: qsTr("Custom Renderer Settings"); kind: "button"; name: "customRendererSettings"; setting: ""
                        text: qsTr("Open")
                        clicked: () => root.showPlaceboSettingsDialog()
                    }
                    SettingRow {
                        label: qsTr("Display Settings"); kind: "button"; name: "displaySettings"; setting: ""
                        text: qsTr("Open"); lastInFocusChain: true
                        clicked: () => root.showDisplaySettingsDialog()
                    }
                }
            }

            // Stream
            TabArea {
                objectName: "streamArea"
                contentHeight: stream.implicitHeight
                GridLayout {
                    id: stream
                    x: 20
                    columns: 3
                    rowSpacing: 10
                    columnSpacing: 20

                    RightLabel { text: qsTr("Settings for:") }
                    C.ComboBox {
                        id: consoleBox
                        objectName: "selectedConsole"
                        firstInFocusChain: true
                        model: ["PS4", "PS5"]
                        currentIndex: dialog.selectedConsole
                        onActivated: (index) => dialog.selectedConsole = index
                        KeyNavigation.priority: KeyNavigation.BeforeItem
                        KeyNavigation.down: dialog.selectedConsole === SettingsDialog.Console.PS5 ? resLocal5 : resLocal4
                    }
                    Item { Layout.preferredHeight: 1 }

                    Item { Layout.preferredHeight: 1 }
                    QQC.Label { text: qsTr("Local"); font.bold: true }
                    QQC.Label { text: qsTr("Remote"); font.bold: true }

                    RightLabel { text: qsTr("Resolution:"); visible: dialog.selectedConsole === 0 }
                    StreamBox {
                        id: resLocal4; kind: "resolution"; setting: "resolutionLocalPS4"; bitrateSetting: "bitrateLocalPS4"
                        ps5Console: false; model: ["360p", "540p", "720p (Default)", "1080p (PS5 and PS4 Pro)"]
                        KeyNavigation.up: consoleBox; KeyNavigation.right: resRemote4; KeyNavigation.down: fpsLocal4
                    }
                    StreamBox {
                        id: resRemote4; kind: "resolution"; setting: "resolutionRemotePS4"; bitrateSetting: "bitrateRemotePS4"
                        ps5Console: false; model: ["360p", "540p", "720p (Default)", "1080p (PS5 and PS4 Pro)"]
                        KeyNavigation.up: consoleBox; KeyNavigation.left: resLocal4; KeyNavigation.down: fpsRemote4
                    }
                    RightLabel { text: qsTr("FPS:"); visible: dialog.selectedConsole === 0 }
                    StreamBox {
                        id: fpsLocal4; kind: "fps"; setting: "fpsLocalPS4"; ps5Console: false; model: ["30 fps", "60 fps (Default)"]
                        KeyNavigation.up: resLocal4; KeyNavigation.right: fpsRemote4; KeyNavigation.down: rateLocal4.slider
                    }
                    StreamBox {
                        id: fpsRemote4; kind: "fps"; setting: "fpsRemotePS4"; ps5Console: false; model: ["30 fps", "60 fps (Default)"]
                        KeyNavigation.up: resRemote4; KeyNavigation.left: fpsLocal4; KeyNavigation.down: rateRemote4.slider
                    }
                    RightLabel { text: qsTr("Bitrate:"); visible: dialog.selectedConsole === 0 }
                    RateSlider {
                        id: rateLocal4; setting: "bitrateLocalPS4"; resolutionSetting: "resolutionLocalPS4"; ps5Console: false
                        upItem: fpsLocal4; downItem: null
                    }
                    RateSlider {
                        id: rateRemote4; setting: "bitrateRemotePS4"; resolutionSetting: "resolutionRemotePS4"; ps5Console: false
                        upItem: fpsRemote4; downItem: null
                    }
                    RightLabel { text: qsTr("Resolution:"); visible: dialog.selectedConsole === 1 }
                    StreamBox {
                        id: resLocal5; kind: "resolution"; setting: "resolutionLocalPS5"; bitrateSetting: "bitrateLocalPS5"
                        ps5Console: true; model: ["360p", "540p", "720p", "1080p (Default)"]
                        KeyNavigation.up: consoleBox; KeyNavigation.right: resRemote5; KeyNavigation.down: fpsLocal5
                    }
                    StreamBox {
                        id: resRemote5; kind: "resolution"; setting: "resolutionRemotePS5"; bitrateSetting: "bitrateRemotePS5"
                        ps5Console: true; model: ["360p", "540p", "720p (Default)", "1080p"]
                        KeyNavigation.up: consoleBox; KeyNavigation.left: resLocal5; KeyNavigation.down: fpsRemote5
                    }
                    RightLabel { text: qsTr("FPS:"); visible: dialog.selectedConsole === 1 }
                    StreamBox {
                        id: fpsLocal5; kind: "fps"; setting: "fpsLocalPS5"; ps5Console: true; model: ["30 fps", "60 fps (Default)"]
                        KeyNavigation.up: resLocal5; KeyNavigation.right: fpsRemote5; KeyNavigation.down: rateLocal5.slider
                    }
                    StreamBox {
                        id: fpsRemote5; kind: "fps"; setting: "fpsRemotePS5"; ps5Console: true; model: ["30 fps", "60 fps (Default)"]
                        KeyNavigation.up: resRemote5; KeyNavigation.left: fpsLocal5; KeyNavigation.down: rateRemote5.slider
                    }
                    RightLabel { text: qsTr("Bitrate:"); visible: dialog.selectedConsole === 1 }
                    RateSlider {
                        id: rateLocal5; setting: "bitrateLocalPS5"; resolutionSetting: "resolutionLocalPS5"; ps5Console: true
                        upItem: fpsLocal5; downItem: codecLocal5
                    }
                    RateSlider {
                        id: rateRemote5; setting: "bitrateRemotePS5"; resolutionSetting: "resolutionRemotePS5"; ps5Console: true
                        upItem: fpsRemote5; downItem: codecRemote5
                    }
                    RightLabel { text: qsTr("Codec:"); visible: dialog.selectedConsole === 1 }
                    StreamBox {
                        id: codecLocal5; kind: "codec"; setting: "codecLocalPS5"; ps5Console: true; model: dialog.codecs
                        KeyNavigation.up: rateLocal5.slider; KeyNavigation.right: codecRemote5; KeyNavigation.down: codecLocal5
                    }
                    StreamBox {
                        id: codecRemote5; kind: "codec"; setting: "codecRemotePS5"; ps5Console: true; model: dialog.codecs
                        KeyNavigation.up: rateRemote5.slider; KeyNavigation.left: codecLocal5; KeyNavigation.down: codecRemote5
                    }
                }
            }

            // Audio/Wifi
            TabArea {
                objectName: "audioArea"
                contentHeight: audio.implicitHeight
                SettingColumn {
                    id: audio
                    x: 20
                    spacing: 10
                    onVisibleChanged: {
                        if (visible)
                            Rovend.settings.refreshAudioDevices();
                    }
                    Repeater {
                        id: deviceRows
                        model: [
                            { id: "audioOutDevice", label: qsTr("Output Device:"), list: "availableAudioOutDevices" },
                            { id: "audioInDevice", label: qsTr("Input Device:"), list: "availableAudioInDevices" },
                        ]
                        SettingRow {
                            id: deviceRow
                            required property var modelData
                            required property int index
                            label: modelData.label; setting: modelData.id; firstInFocusChain: index === 0
                            entries: [qsTr("Auto")].concat(Rovend.settings[modelData.list])
                            toIndex: (name) => Math.max(0, entries.indexOf(name, 1))
                            choose: (i) => Rovend.settings[modelData.id] = i === 0 ? "" : entries[i]
                            defaultText: qsTr("(Auto)")
                            Component.onCompleted: {
                                control.popup.width = 700;
                                control.popup.font.pixelSize = 16;
                                control.popup.x = Qt.binding(() => (control.width - 700) / 2);
                            }
                        }
                    }
                    SettingRow {
                        label: qsTr("Audio Buffer Size:"); kind: "slider"; setting: "audioBufferSize"
                        from: 1; to: 10; stepSize: 1
                        toIndex: (value) => value === 0 ? 5 : value / 1920
                        toValue: (value) => Math.round(value) * 1920
                        format: (value) => Math.round(value * 10) + " ms"
                        defaultText: qsTr("(50 ms)")
                    }
                    SettingRow {
                        label: qsTr("Audio Volume:"); kind: "slider"; setting: "audioVolume"
                        from: 0; to: 128; stepSize: 1
                        format: (value) => Math.round(value / 128 * 100) + "% volume"
                        defaultText: qsTr("(100%)")
                    }
                    SettingRow {
                        label: qsTr("Start Mic Unmuted:"); kind: "check"; setting: "startMicUnmuted"; defaultText: qsTr("(Unchecked)")
                    }
                    SettingRow {
                        visible: Rovend.settings.speechProcessing !== undefined
                        label: qsTr("Speech Processing:"); kind: "check"; setting: "speechProcessing"
                        text: qsTr("Noise suppression + echo cancellation"); defaultText: qsTr("(Unchecked)")
                    }
                    SettingRow {
                        visible: !!Rovend.settings.speechProcessing
                        label: qsTr("Noise To Suppress:"); kind: "slider"; setting: "noiseSuppressLevel"
                        from: 0; to: 60; stepSize: 1; format: (value) => qsTr("%1 dB").arg(Math.round(value))
                        defaultText: qsTr("(6 dB)")
                    }
                    SettingRow {
                        visible: !!Rovend.settings.speechProcessing
                        label: qsTr("Echo To Suppress:"); kind: "slider"; setting: "echoSuppressLevel"
                        from: 0; to: 60; stepSize: 1; format: (value) => qsTr("%1 dB").arg(Math.round(value))
                        defaultText: qsTr("(30 dB)")
                    }
                    SettingRow {
                        label: qsTr("Weak Wifi Notification:"); kind: "slider"; setting: "wifiDroppedNotif"
                        from: 0; to: 100; stepSize: 1; format: (value) => qsTr(">= %1% dropped packets").arg(Math.round(value))
                        defaultText: qsTr("(3%)")
                    }
                    SettingRow {
                        label: qsTr("Packet Loss Reported Max:"); kind: "slider"; setting: "packetLossReportedMax"
                        from: 0; to: 100; stepSize: 1; format: (value) => qsTr("%1% packet loss").arg(Math.round(value))
                        defaultText: qsTr("(5%)")
                    }
                    SettingRow {
                        label: qsTr("Request IDR Frame on FEC Failure"); kind: "check"; setting: "iDROnFECFailureEnabled"
                        defaultText: qsTr("(Unchecked)")
                    }
                    SettingRow {
                        label: qsTr("Show Stream Stats During Gameplay"); kind: "check"; setting: "showStreamStats"
                        defaultText: qsTr("(Unchecked)"); lastInFocusChain: true
                    }
                }
            }

            // Consoles
            TabArea {
                objectName: "consolesArea"
                contentHeight: consoles.implicitHeight
                ColumnLayout {
                    id: consoles
                    width: parent.width
                    spacing: 10
                    C.Button {
                        id: registerButton
                        objectName: "registerNew"
                        Layout.alignment: Qt.AlignHCenter
                        firstInFocusChain: true
                        padding: 20
                        text: qsTr("Register New")
                        onClicked: root.showRegistDialog("255.255.255.255", true)
                        KeyNavigation.priority: KeyNavigation.BeforeItem
                        KeyNavigation.down: registered.count > 0 ? registered.itemAtIndex(0).autoConnect
                                                                 : hidden.count > 0 ? hidden.itemAtIndex(0).unhide : null
                    }
                    QQC.Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Registered Consoles")
                        font.bold: true
                    }
                    ListView {
                        id: registered
                        objectName: "registeredConsoles"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 700
                        Layout.preferredHeight: 170
                        clip: true
                        keyNavigationEnabled: false
                        model: Rovend.settings.registeredHosts
                        contentHeight: count * 80
                        QQC.ScrollBar.vertical: QQC.ScrollBar {
                            policy: registered.contentHeight > registered.height ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AlwaysOff
                        }
                        function focusRow(i, deleteButton) {
                            if (i < 0)
                                return registerButton.forceActiveFocus(Qt.BacktabFocusReason);
                            if (i >= count) {
                                if (hidden.count > 0) {
                                    hidden.positionViewAtIndex(0, ListView.Contain);
                                    hidden.itemAtIndex(0).unhide.forceActiveFocus(Qt.TabFocusReason);
                                }
                                return;
                            }
                            positionViewAtIndex(i, ListView.Contain);
                            const row = itemAtIndex(i);
                            if (row)
                                (deleteButton ? row.remove : row.autoConnect).forceActiveFocus(Qt.TabFocusReason);
                        }
                        delegate: RowLayout {
                            id: hostRow
                            required property var modelData
                            required property int index
                            readonly property alias autoConnect: autoBox
                            readonly property alias remove: deleteButton
                            width: ListView.view.width
                            height: 80
                            spacing: 10
                            C.CheckBox {
                                id: autoBox
                                objectName: "autoConnect" + hostRow.index
                                text: qsTr("Auto-Connect")
                                checked: Rovend.settings.autoConnectMac === hostRow.modelData.mac
                                onToggled: {
                                    Rovend.settings.autoConnectMac = checked ? hostRow.modelData.mac : "";
                                    checked = Qt.binding(() => Rovend.settings.autoConnectMac === hostRow.modelData.mac);
                                }
                                KeyNavigation.priority: KeyNavigation.BeforeItem
                                KeyNavigation.right: deleteButton
                                Keys.onUpPressed: registered.focusRow(hostRow.index - 1, false)
                                Keys.onDownPressed: registered.focusRow(hostRow.index + 1, false)
                            }
                            QQC.Label {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: "%1 (%2, %3)".arg(Rovend.settings.streamerMode ? "hidden" : hostRow.modelData.mac)
                                                   .arg(hostRow.modelData.ps5 ? "PS5" : "PS4").arg(hostRow.modelData.name)
                            }
                            C.Button {
                                id: deleteButton
                                objectName: "deleteConsole" + hostRow.index
                                text: qsTr("Delete")
                                Material.accent: Material.Red
                                lastInFocusChain: hidden.count === 0 && hostRow.index === registered.count - 1
                                onClicked: root.showConfirmDialog(qsTr("Delete Console"),
                                                                  qsTr("Are you sure you want to delete this console?"),
                                                                  () => Rovend.settings.deleteRegisteredHost(hostRow.index))
                                KeyNavigation.priority: KeyNavigation.BeforeItem
                                KeyNavigation.left: autoBox
                                Keys.onUpPressed: registered.focusRow(hostRow.index - 1, true)
                                Keys.onDownPressed: registered.focusRow(hostRow.index + 1, true)
                            }
                        }
                    }
                    QQC.Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Hidden Consoles")
                        font.bold: true
                    }
                    ListView {
                        id: hidden
                        objectName: "hiddenConsoles"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 500
                        Layout.preferredHeight: 170
                        clip: true
                        keyNavigationEnabled: false
                        model: Rovend.hiddenHosts
                        contentHeight: count * 80
                        QQC.ScrollBar.vertical: QQC.ScrollBar {
                            policy: hidden.contentHeight > hidden.height ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AlwaysOff
                        }
                        function focusRow(i) {
                            if (i < 0)
                                return registered.count > 0 ? registered.focusRow(registered.count - 1, false)
                                                            : registerButton.forceActiveFocus(Qt.BacktabFocusReason);
                            if (i >= count)
                                return;
                            positionViewAtIndex(i, ListView.Contain);
                            const row = itemAtIndex(i);
                            if (row)
                                row.unhide.forceActiveFocus(Qt.TabFocusReason);
                        }
                        delegate: RowLayout {
                            id: hiddenRow
                            required property var modelData
                            required property int index
                            readonly property alias unhide: unhideButton
                            width: ListView.view.width
                            height: 80
                            QQC.Label {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: "%1 (%2)".arg(Rovend.settings.streamerMode ? "hidden" : hiddenRow.modelData.mac)
                                               .arg(hiddenRow.modelData.name)
                            }
                            C.Button {
                                id: unhideButton
                                objectName: "unhideConsole" + hiddenRow.index
                                text: qsTr("Unhide")
                                Material.accent: Material.Red
                                lastInFocusChain: hiddenRow.index === hidden.count - 1
                                onClicked: root.showConfirmDialog(qsTr("Unhide Console"),
                                                                  qsTr("Are you sure you want to unhide this console?"),
                                                                  () => Rovend.unhideHost(hiddenRow.modelData.mac))
                                Keys.onUpPressed: hidden.focusRow(hiddenRow.index - 1)
                                Keys.onDownPressed: hidden.focusRow(hiddenRow.index + 1)
                            }
                        }
                    }
                }
            }

            // Keys
            TabArea {
                id: keysArea
                objectName: "keysArea"
                contentHeight: keys.implicitHeight
                GridLayout {
                    id: keys
                    x: 20
                    columns: 3
                    rowSpacing: 10
                    columnSpacing: 30
                    // The cells in reading order: the first line's three controls, then one key button per entry.
                    function cells() {
                        const out = [resetKeysButton, keyboardCheck, mouseCheck];
                        for (let i = 0; i < keyCells.count; ++i)
                            out.push(keyCells.itemAt(i).button);
                        return out;
                    }
                    function move(from, delta) {
                        const list = cells();
                        const at = list.indexOf(from);
                        const to = at + delta;
                        if (at < 0 || to < 0 || to >= list.length)
                            return;
                        if (Math.abs(delta) === 1 && Math.floor(to / 3) !== Math.floor(at / 3))
                            return;
                        list[to].forceActiveFocus(Qt.TabFocusReason);
                    }

                    C.Button {
                        id: resetKeysButton
                        objectName: "resetAllKeys"
                        text: qsTr("Reset All Keys")
                        onClicked: Rovend.settings.clearKeyMapping()
                        Keys.onPressed: (event) => keys.keyCell(event, resetKeysButton)
                    }
                    C.CheckBox {
                        id: keyboardCheck
                        objectName: "keyboardEnabled"
                        text: qsTr("Keyboard as controller")
                        checked: Rovend.settings.keyboardEnabled
                        onToggled: {
                            Rovend.settings.keyboardEnabled = checked;
                            checked = Qt.binding(() => Rovend.settings.keyboardEnabled);
                        }
                        Keys.onPressed: (event) => keys.keyCell(event, keyboardCheck)
                    }
                    C.CheckBox {
                        id: mouseCheck
                        objectName: "mouseTouchEnabled"
                        text: qsTr("Enable Mouse Touchpad")
                        checked: Rovend.settings.mouseTouchEnabled
                        onToggled: {
                            Rovend.settings.mouseTouchEnabled = checked;
                            checked = Qt.binding(() => Rovend.settings.mouseTouchEnabled);
                        }
                        Keys.onPressed: (event) => keys.keyCell(event, mouseCheck)
                    }
                    function keyCell(event, item) {
                        switch (event.key) {
                        case Qt.Key_Left: move(item, -1); break;
                        case Qt.Key_Right: move(item, 1); break;
                        case Qt.Key_Up: move(item, -3); break;
                        case Qt.Key_Down: move(item, 3); break;
                        default: return;
                        }
                        event.accepted = true;
                    }
                    Repeater {
                        id: keyCells
                        model: Rovend.settings.controllerMapping
                        RowLayout {
                            id: keyCell
                            required property var modelData
                            required property int index
                            readonly property alias button: keyButton
                            spacing: 10
                            QQC.Label {
                                Layout.preferredWidth: 120
                                horizontalAlignment: Text.AlignRight
                                text: keyCell.modelData.buttonName
                            }
                            C.Button {
                                id: keyButton
                                objectName: "key" + keyCell.modelData.buttonName
                                Layout.preferredHeight: 52
                                Layout.preferredWidth: 160
                                text: keyCell.modelData.keyName
                                onClicked: keyCapture.start(keyCell.modelData.buttonValue, keyButton)
                                Keys.onPressed: (event) => keys.keyCell(event, keyButton)
                            }
                        }
                    }
                }
            }

            // Controllers
            TabArea {
                objectName: "controllersArea"
                contentHeight: controllers.implicitHeight
                SettingColumn {
                    id: controllers
                    x: 20
                    spacing: 10
                    C.Button {
                        id: changeMappingButton
                        objectName: "changeControllerMapping"
                        Layout.leftMargin: controllers.labelColumn + 10
                        firstInFocusChain: true
                        text: qsTr("Change Controller Mapping")
                        onClicked: controllerCapture.start(false, changeMappingButton)
                    }
                    C.Button {
                        id: resetMappingButton
                        objectName: "resetControllerMapping"
                        Layout.leftMargin: controllers.labelColumn + 10
                        text: qsTr("Reset Controller Mapping")
                        onClicked: controllerCapture.start(true, resetMappingButton)
                    }
                    SettingRow {
                        label: qsTr("Background Controller Events:"); kind: "check"; setting: "allowJoystickBackgroundEvents"
                        text: qsTr("Process controller input when application is in background"); defaultText: qsTr("(Checked)")
                    }
                    SettingRow {
                        id: dpadRow
                        label: qsTr("Dpad Touchpad Emulation"); kind: "check"; setting: "dpadTouchEnabled"
                        defaultText: qsTr("(Checked)")
                    }
                    SettingRow {
                        id: incrementRow
                        visible: Rovend.settings.dpadTouchEnabled
                        label: qsTr("Dpad Touch Increment:"); kind: "slider"; setting: "dpadTouchIncrement"
                        from: 1; to: 1079; stepSize: 1; format: (value) => qsTr("%1 mm").arg(Math.round(value) / 100)
                        defaultText: qsTr("(0.3 mm)")
                    }
                    SettingRow {
                        id: dpadCombo
                        objectName: "dpadTouchCombo"
                        visible: Rovend.settings.dpadTouchEnabled
                        label: qsTr("Dpad Regular/Touch Combo:"); kind: "custom"; name: "dpadTouchComboRow"; setting: ""
                        defaultText: qsTr("(L1+R1+dpad Up)")
                        ButtonChoice {
                            id: dpad1; objectName: "dpadTouchShortcut1"; setting: "dpadTouchShortcut1"
                            KeyNavigation.right: dpad2; KeyNavigation.up: incrementRow.control
                            KeyNavigation.down: byPositionRow.control
                        }
                        ButtonChoice {
                            id: dpad2; objectName: "dpadTouchShortcut2"; setting: "dpadTouchShortcut2"
                            KeyNavigation.left: dpad1; KeyNavigation.right: dpad3; KeyNavigation.up: incrementRow.control
                            KeyNavigation.down: byPositionRow.control
                        }
                        ButtonChoice {
                            id: dpad3; objectName: "dpadTouchShortcut3"; setting: "dpadTouchShortcut3"
                            KeyNavigation.left: dpad2; KeyNavigation.right: dpad4; KeyNavigation.up: incrementRow.control
                            KeyNavigation.down: byPositionRow.control
                        }
                        ButtonChoice {
                            id: dpad4; objectName: "dpadTouchShortcut4"; setting: "dpadTouchShortcut4"
                            KeyNavigation.left: dpad3; KeyNavigation.up: incrementRow.control
                            KeyNavigation.down: byPositionRow.control
                        }
                    }
                    SettingRow {
                        id: byPositionRow
                        label: qsTr("Buttons By Position:"); kind: "check"; setting: "buttonsByPosition"
                        text: qsTr("Use buttons by position instead of by label"); defaultText: qsTr("(Unchecked)")
                    }
                    SettingRow {
                        label: qsTr("Rumble Haptics:"); setting: "rumbleHapticsIntensity"
                        entries: [qsTr("Off"), qsTr("Very Weak"), qsTr("Weak"), qsTr("Normal"), qsTr("Strong"), qsTr("Very Strong")]
                        defaultText: qsTr("(Normal)")
                    }
                    SettingRow {
                        label: qsTr("True Haptics Intensity:"); kind: "slider"; setting: "hapticOverride"
                        from: 0; to: 2; stepSize: 0.1; decimals: 1; lastInFocusChain: true
                        format: (value) => value > 0.99 && value < 1.01 ? qsTr("console setting")
                                                                       : Math.round(value * 100) + qsTr(" % console setting")
                        defaultText: qsTr("(console setting)")
                    }
                }
            }

            // Remote
            TabArea {
                objectName: "remoteArea"
                contentHeight: remote.implicitHeight + 30
                SettingColumn {
                    id: remote
                    x: 20
                    y: 30
                    spacing: 20
                    C.Button {
                        id: loginButton
                        objectName: "loginToPsn"
                        Layout.leftMargin: remote.labelColumn + 10
                        visible: !dialog.signedIn
                        enabled: Rovend.psnSignInAvailable
                        firstInFocusChain: true
                        text: Rovend.psnSignInAvailable ? qsTr("Login to PSN") : qsTr("This build has no PSN sign-in service")
                        onClicked: root.showPSNTokenDialog(false)
                    }
                    C.Button {
                        id: clearTokenButton
                        objectName: "clearPsnToken"
                        Layout.leftMargin: remote.labelColumn + 10
                        visible: dialog.signedIn
                        firstInFocusChain: !loginButton.visible
                        padding: 20
                        text: qsTr("Clear PSN Token")
                        onClicked: {
                            Rovend.settings.psnRefreshToken = "";
                            Rovend.settings.psnAuthToken = "";
                            Rovend.settings.psnAuthTokenExpiry = "";
                            Rovend.settings.psnAccountId = "";
                            loginButton.forceActiveFocus(Qt.TabFocusReason);
                        }
                    }
                    SettingRow {
                        id: portGuessRow
                        label: qsTr("Hole Punching Port Guessing:"); kind: "check"; setting: "portGuessingEnabled"
                        text: qsTr("Force STUN port guessing"); defaultText: qsTr("(Unchecked)")
                    }
                    SettingRow {
                        id: guessCountRow
                        label: qsTr("Port Guess Count:"); kind: "slider"; setting: "portGuessCount"
                        from: 0; to: 75; stepSize: 1; format: (value) => Math.round(value) + qsTr(" guesses")
                        defaultText: qsTr("(75)")
                    }
                    SettingRow {
                        id: socketCountRow
                        label: qsTr("Port Guess Socket Count:"); kind: "slider"; setting: "portGuessSocketCount"
                        from: 0; to: 500; stepSize: 1; format: (value) => Math.round(value) + qsTr(" sockets")
                        defaultText: qsTr("(250)"); lastInFocusChain: true
                    }
                }
            }

            // Config
            TabArea {
                objectName: "configArea"
                contentHeight: config.implicitHeight + 30
                ColumnLayout {
                    id: config
                    width: parent.width
                    y: 30
                    spacing: 20
                    QQC.Label {
                        objectName: "currentProfile"
                        Layout.alignment: Qt.AlignHCenter
                        textFormat: Text.PlainText
                        text: qsTr("Current Profile: ") + (Rovend.settings.currentProfile !== "" ? Rovend.settings.currentProfile : "default")
                    }
                    C.Button {
                        id: manageProfilesButton
                        objectName: "manageProfiles"
                        Layout.alignment: Qt.AlignHCenter
                        firstInFocusChain: true
                        text: qsTr("Manage Profiles")
                        onClicked: root.showProfileDialog()
                    }
                    C.Button {
                        objectName: "exportSettings"
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Export settings to file")
                        onClicked: Rovend.settings.exportSettings()
                    }
                    C.Button {
                        objectName: "importSettings"
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Import settings from file")
                        onClicked: Rovend.settings.importSettings()
                    }
                    C.Button {
                        id: aboutButton
                        objectName: "about"
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("About %1-ng").arg(Qt.application.name)
                        onClicked: about.open()
                    }
                    C.CheckBox {
                        objectName: "logSanitize"
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Sanitize Logs (checked)")
                        checked: Rovend.settings.logSanitize
                        onToggled: {
                            Rovend.settings.logSanitize = checked;
                            checked = Qt.binding(() => Rovend.settings.logSanitize);
                        }
                    }
                    C.CheckBox {
                        objectName: "logVerbose"
                        Layout.alignment: Qt.AlignHCenter
                        lastInFocusChain: true
                        text: qsTr("Verbose Logging (unchecked)")
                        checked: Rovend.settings.logVerbose
                        onToggled: {
                            Rovend.settings.logVerbose = checked;
                            checked = Qt.binding(() => Rovend.settings.logVerbose);
                        }
                    }
                }
            }
        }
    }

    // A combo box of the Stream tab for one console and one column.
    component StreamBox: C.ComboBox {
        property string setting
        property string kind
        property string bitrateSetting
        property bool ps5Console
        readonly property int shown: kind === "fps" ? Rovend.settings[setting] / 30 - 1
                                   : kind === "resolution" ? Rovend.settings[setting] - 1 : Rovend.settings[setting]
        objectName: setting
        visible: dialog.selectedConsole === (ps5Console ? 1 : 0)
        currentIndex: shown < count ? shown : -1
        // A stored value without an entry (HDR on OpenGL) shows no text.
        displayText: shown >= 0 && shown < count ? textAt(shown) : ""
        onActivated: (index) => {
            if (kind === "fps") {
                Rovend.settings[setting] = (index + 1) * 30;
            } else if (kind === "resolution") {
                Rovend.settings[setting] = index + 1;
                Rovend.settings[bitrateSetting] = 0;
            } else {
                Rovend.settings[setting] = index;
            }
            currentIndex = Qt.binding(() => shown < count ? shown : -1);
        }
        KeyNavigation.priority: KeyNavigation.BeforeItem
    }
    // A bitrate slider of the Stream tab in Mbit/s; a stored 0 shows the resolution's automatic rate.
    component RateSlider: RowLayout {
        id: rate
        property string setting
        property string resolutionSetting
        property bool ps5Console
        property Item upItem
        property Item downItem
        readonly property alias slider: rateSlider
        readonly property int automatic: [2, 6, 10, 15][Math.max(0, Math.min(3, Rovend.settings[resolutionSetting] - 1))]
        readonly property real shown: Rovend.settings[setting] === 0 ? automatic : Rovend.settings[setting] / 1000
        visible: dialog.selectedConsole === (ps5Console ? 1 : 0)
        spacing: 10
        C.Slider {
            id: rateSlider
            objectName: rate.setting
            Layout.preferredWidth: 200
            from: 2
            to: 100
            stepSize: 1
            snapMode: QQC.Slider.SnapAlways
            value: rate.shown
            onMoved: {
                Rovend.settings[rate.setting] = Math.round(value) * 1000;
                value = Qt.binding(() => rate.shown);
            }
            KeyNavigation.priority: KeyNavigation.BeforeItem
            KeyNavigation.up: rate.upItem
            KeyNavigation.down: rate.downItem ? rate.downItem : rateSlider
        }
        QQC.Label {
            objectName: rate.setting + "Value"
            text: Math.round(rateSlider.value) + " Mbps" + " (%1 Mbps)".arg(rate.automatic)
        }
    }

    // The key capture prompt: the next key let go is stored for the entry's button.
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

    // The controller capture prompt: the next button pressed picks the controller to map.
    QQC.Dialog {
        id: controllerCapture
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
                changeMappingButton.forceActiveFocus(Qt.TabFocusReason);
                root.showControllerMappingDialog();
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
            steamController.opener = controllerCapture.opener;
            steamController.open();
        }
    }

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

    QQC.Dialog {
        id: about
        parent: QQC.Overlay.overlay
        x: Math.round((parent.width - width) / 2)
        y: Math.round((parent.height - height) / 2)
        modal: true
        title: qsTr("About %1-ng").arg(Qt.application.name)
        standardButtons: QQC.Dialog.Ok
        onOpened: aboutRow.forceActiveFocus()
        onClosed: aboutButton.forceActiveFocus(Qt.TabFocusReason)
        RowLayout {
            id: aboutRow
            focus: true
            spacing: 50
            Keys.onReturnPressed: about.close()
            Keys.onEscapePressed: about.close()
            Image {
                Layout.alignment: Qt.AlignTop
                source: "qrc:icons/tesmir.png"
                fillMode: Image.PreserveAspectFit
                Layout.preferredWidth: 200
                Layout.preferredHeight: 200
            }
            QQC.Label {
                Layout.preferredWidth: 600
                wrapMode: Text.Wrap
                textFormat: Text.RichText
                text: "<h1>%1-ng %2</h1><h3>Credits</h3><p>Made by the client's developers and contributors, on Qt, "
                      .arg(Qt.application.name).arg(Qt.application.version)
                      + "libplacebo, FFmpeg, SDL and the remote-play protocol library.</p>"
                      + "<p>This program is free software: you can redistribute it and/or modify it under the terms of "
                      + "the GNU Affero General Public License, version 3.</p>"
            }
        }
    }
}
