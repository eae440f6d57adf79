import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import QtQuick.Controls.Material
import org.mervale.rovending
import ".."
import "../controls" as C

// The settings' Video tab: the decoder, the window, vertical sync, the render preset, frame delivery and the renderer.
TabArea {
    // The settings page it lies on (its choices, prompts and state).
    required property Item dialog

    objectName: "videoArea"
    contentHeight: video.implicitHeight

    // The tab's first control, focused when the tab is chosen.
    function firstControl() {
        return decoderBox;
    }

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
            choose: (index) => { Rovend.settings.videoPreset = index; }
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
