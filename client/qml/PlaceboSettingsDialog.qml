import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending
import "controls" as C

// The renderer's options for the Custom preset, each written at once; they are kept for every profile.
DialogView {
    id: dialog
    // The renderer options documentation's address, once it has been opened.
    property string documentationUrl: ""
    readonly property alias tabs: rendererTabs
    // Copies a text to the clipboard (a property so that tests can stand in for it).
    property var copyText: (text) => {
        urlField.text = text;
        urlField.selectAll();
        urlField.copy();
        urlField.deselect();
    }

    title: qsTr("Placebo Renderer Settings")
    header: "* Defaults in () to right of value or marked with (Default)"
    buttonVisible: false

    function focusFirst() {
        rendererTabs.focusFirst();
    }

    Keys.onPressed: (event) => rendererTabs.handleKey(event)

    RendererTabs {
        id: rendererTabs
        leadingName: qsTr("Config")
        model: [{"name": "Scaling", "rows": [{"label": "Upscaler:", "kind": "combo", "setting": "placeboUpscaler", "dflt": "(EwaLanczos)", "show": "", "first": true, "entries": ["Custom", "Nearest", "Bilinear", "Oversample", "Bicubic", "Gaussian", "Catmull Rom", "Lanczos", "EwaLanczos", "EwaLanczosSharp", "EwaLanczosSharpest", "FSR", "FSRCNNX x2 8-0-4-1", "FSRCNNX x2 16-0-4-1"], "unavailable": Rovend.settings.unavailableUpscalers}, {"label": "Plane Upscaler:", "kind": "combo", "setting": "placeboPlaneUpscaler", "dflt": "(Chosen Upscaler)", "show": "", "first": true, "entries": ["Chosen Upscaler", "Nearest", "Bilinear", "Oversample", "Bicubic", "Gaussian", "Catmull Rom", "Lanczos", "EwaLanczos", "EwaLanczosSharp", "EwaLanczosSharpest"]}, {"label": "Downscaler:", "kind": "combo", "setting": "placeboDownscaler", "dflt": "(Hermite)", "show": "", "first": true, "entries": ["Custom", "Box", "Hermite", "Bilinear", "Bicubic", "Gaussian", "Catmull Rom", "Mitchell", "Lanczos"]}, {"label": "Plane Downscaler:", "kind": "combo", "setting": "placeboPlaneDownscaler", "dflt": "(Chosen Downscaler)", "show": "", "first": true, "entries": ["Chosen Downscaler", "Box", "Hermite", "Bilinear", "Bicubic", "Gaussian", "Catmull Rom", "Mitchell", "Lanczos"]}, {"label": "Anti-ringing Strength:", "kind": "slider", "setting": "placeboAntiringingStrength", "dflt": "(0.00)", "show": "", "from": 0, "to": 1, "step": 0.01, "decimals": 2}]}, {"name": "Deinterlace", "rows": [{"label": "Enable Deinterlace:", "kind": "check", "setting": "placeboDeinterlaceEnabled", "dflt": "(no)", "show": "", "text": ""}, {"label": "Preset:", "kind": "combo", "setting": "placeboDeinterlacePreset", "dflt": "(Default)", "show": "placeboDeinterlaceEnabled", "entries": ["Default"]}, {"label": "Algorithm:", "kind": "combo", "setting": "placeboDeinterlaceAlgorithm", "dflt": "(Yadif)", "show": "placeboDeinterlaceEnabled", "entries": ["Weave", "Bob", "Yadif", "Bwdif"]}, {"label": "Skip spatial check:", "kind": "check", "setting": "placeboDeinterlaceSkipSpatial", "dflt": "(no)", "show": "placeboDeinterlaceEnabled", "text": ""}]}, {"name": "Debanding", "rows": [{"label": "Deband Enabled:", "kind": "check", "setting": "placeboDebandEnabled", "dflt": "(Checked)", "show": "", "text": "Enable Debanding"}, {"label": "Deband Preset:", "kind": "combo", "setting": "placeboDebandPreset", "dflt": "(Custom)", "show": "placeboDebandEnabled", "entries": ["Custom", "Default"]}, {"label": "Deband Iterations:", "kind": "slider", "setting": "placeboDebandIterations", "dflt": "(1)", "show": "placeboDebandEnabled/placeboDebandPreset", "from": 0, "to": 16, "step": 1, "decimals": 0}, {"label": "Deband Threshold:", "kind": "slider", "setting": "placeboDebandThreshold", "dflt": "(3.0)", "show": "placeboDebandEnabled/placeboDebandPreset", "from": 0, "to": 1000, "step": 0.1, "decimals": 1}, {"label": "Deband Radius:", "kind": "slider", "setting": "placeboDebandRadius", "dflt": "(16.0)", "show": "placeboDebandEnabled/placeboDebandPreset", "from": 0, "to": 1000, "step": 0.1, "decimals": 1}, {"label": "Deband Grain:", "kind": "slider", "setting": "placeboDebandGrain", "dflt": "(4.0)", "show": "placeboDebandEnabled/placeboDebandPreset", "from": 0, "to": 1000, "step": 0.1, "decimals": 1}]}, {"name": "Sigmoidization", "rows": [{"label": "Sigmoidization Enabled:", "kind": "check", "setting": "placeboSigmoidEnabled", "dflt": "(Checked)", "show": "", "text": "Enable Sigmoidization"}, {"label": "Sigmoid Preset:", "kind": "combo", "setting": "placeboSigmoidPreset", "dflt": "(Custom)", "show": "placeboSigmoidEnabled", "entries": ["Custom", "Default"]}, {"label": "Sigmoid Center:", "kind": "slider", "setting": "placeboSigmoidCenter", "dflt": "(0.75)", "show": "placeboSigmoidEnabled/placeboSigmoidPreset", "from": 0, "to": 1, "step": 0.01, "decimals": 2}, {"label": "Sigmoid Slope:", "kind": "slider", "setting": "placeboSigmoidSlope", "dflt": "(6.5)", "show": "placeboSigmoidEnabled/placeboSigmoidPreset", "from": 1, "to": 20, "step": 0.1, "decimals": 1}]}, {"name": "Color", "rows": [{"label": "Color Adjustment Enabled:", "kind": "check", "setting": "placeboColorAdjustmentEnabled", "dflt": "(Checked)", "show": "", "text": "Enable Color Adjustment"}, {"label": "Color Adjustment Preset:", "kind": "combo", "setting": "placeboColorAdjustmentPreset", "dflt": "(Custom)", "show": "placeboColorAdjustmentEnabled", "entries": ["Custom", "Neutral"]}, {"label": "Brightness:", "kind": "slider", "setting": "placeboColorAdjustmentBrightness", "dflt": "(0.00)", "show": "placeboColorAdjustmentEnabled/placeboColorAdjustmentPreset", "from": -1, "to": 1, "step": 0.01, "decimals": 2}, {"label": "Contrast:", "kind": "slider", "setting": "placeboColorAdjustmentContrast", "dflt": "(1.0)", "show": "placeboColorAdjustmentEnabled/placeboColorAdjustmentPreset", "from": 0, "to": 100, "step": 0.1, "decimals": 1}, {"label": "Saturation:", "kind": "slider", "setting": "placeboColorAdjustmentSaturation", "dflt": "(1.0)", "show": "placeboColorAdjustmentEnabled/placeboColorAdjustmentPreset", "from": 0, "to": 100, "step": 0.1, "decimals": 1}, {"label": "Hue:", "kind": "slider", "setting": "placeboColorAdjustmentHue", "dflt": "(0.00)", "show": "placeboColorAdjustmentEnabled/placeboColorAdjustmentPreset", "from": 0, "to": 6.28, "step": 0.01, "decimals": 2}, {"label": "Gamma:", "kind": "slider", "setting": "placeboColorAdjustmentGamma", "dflt": "(1.0)", "show": "placeboColorAdjustmentEnabled/placeboColorAdjustmentPreset", "from": 0, "to": 100, "step": 0.1, "decimals": 1}, {"label": "Temperature:", "kind": "slider", "setting": "placeboColorAdjustmentTemperature", "dflt": "(0.000)", "show": "placeboColorAdjustmentEnabled/placeboColorAdjustmentPreset", "from": -1.143, "to": 5.286, "step": 0.001, "decimals": 3}]}, {"name": "Peak Detection", "rows": [{"label": "HDR Peak Detection Enabled:", "kind": "check", "setting": "placeboPeakDetectionEnabled", "dflt": "(Checked)", "show": "", "text": "Enable HDR Peak Detection"}, {"label": "Peak Detection Preset:", "kind": "combo", "setting": "placeboPeakDetectionPreset", "dflt": "(High Quality)", "show": "placeboPeakDetectionEnabled", "entries": ["Custom", "Default", "High Quality"]}, {"label": "Peak Smoothing Period:", "kind": "slider", "setting": "placeboPeakDetectionPeakSmoothingPeriod", "dflt": "(20.0)", "show": "placeboPeakDetectionEnabled/placeboPeakDetectionPreset", "from": 0, "to": 1000, "step": 0.1, "decimals": 1}, {"label": "Scene Threshold Low:", "kind": "slider", "setting": "placeboPeakDetectionSceneThresholdLow", "dflt": "(1.0)", "show": "placeboPeakDetectionEnabled/placeboPeakDetectionPreset", "from": 0, "to": 100, "step": 0.1, "decimals": 1}, {"label": "Scene Threshold High:", "kind": "slider", "setting": "placeboPeakDetectionSceneThresholdHigh", "dflt": "(3.0)", "show": "placeboPeakDetectionEnabled/placeboPeakDetectionPreset", "from": 0, "to": 100, "step": 0.1, "decimals": 1}, {"label": "Peak Percentile:", "kind": "slider", "setting": "placeboPeakDetectionPeakPercentile", "dflt": "(99.995)", "show": "placeboPeakDetectionEnabled/placeboPeakDetectionPreset", "from": 0, "to": 100, "step": 0.001, "decimals": 3}, {"label": "Black Cutoff:", "kind": "slider", "setting": "placeboPeakDetectionBlackCutoff", "dflt": "(1.0)", "show": "placeboPeakDetectionEnabled/placeboPeakDetectionPreset", "from": 0, "to": 100, "step": 0.1, "decimals": 1}, {"label": "Allow Delayed Peak:", "kind": "check", "setting": "placeboPeakDetectionAllowDelayedPeak", "dflt": "(Unchecked)", "show": "placeboPeakDetectionEnabled/placeboPeakDetectionPreset", "text": "Enable 1-Frame Delayed Peak"}]}, {"name": "Color Mapping", "rows": [{"label": "Color Mapping Enabled:", "kind": "check", "setting": "placeboColorMappingEnabled", "dflt": "(Checked)", "show": "", "text": "Use Color Mapping Settings"}, {"label": "Color Mapping Preset:", "kind": "combo", "setting": "placeboColorMappingPreset", "dflt": "(High Quality)", "show": "placeboColorMappingEnabled", "entries": ["Custom", "Default", "High Quality"]}, {"label": "Color Mapping Settings:", "kind": "button", "setting": "", "dflt": "", "show": "placeboColorMappingEnabled/placeboColorMappingPreset", "name": "colorMappingSettings", "text": "Open"}]}]
        onPressed: (name) => {
            if (name === "colorMappingSettings")
                root.showPlaceboColorMappingDialog();
        }
        leadingTab: Component {
            GridLayout {
                columns: 2
                rowSpacing: 20
                columnSpacing: 20
                x: 20
                QQC.Label {
                    Layout.alignment: Qt.AlignRight
                    text: dialog.documentationUrl === "" ? qsTr("Libplacebo Renderer Options Details")
                                                         : qsTr("Open Documentation in Web Browser with copied URL")
                }
                C.Button {
                    objectName: "documentation"
                    firstInFocusChain: true
                    text: dialog.documentationUrl === "" ? qsTr("Open Documentation") : qsTr("Click to Re-Copy URL")
                    onClicked: {
                        if (dialog.documentationUrl === "")
                            dialog.documentationUrl = Rovend.openPlaceboOptionsLink();
                        dialog.copyText(dialog.documentationUrl);
                    }
                }
                QQC.Label {
                    Layout.alignment: Qt.AlignRight
                    text: qsTr("Export Render Settings to File")
                }
                C.Button {
                    id: exportButton
                    objectName: "exportPlacebo"
                    text: qsTr("Export")
                    onClicked: Rovend.settings.exportPlaceboSettings()
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.down: importButton
                    KeyNavigation.right: importButton
                }
                QQC.Label {
                    Layout.alignment: Qt.AlignRight
                    text: qsTr("Import Render Settings from File")
                }
                C.Button {
                    id: importButton
                    objectName: "importPlacebo"
                    text: qsTr("Import")
                    lastInFocusChain: true
                    onClicked: Rovend.settings.importPlaceboSettings()
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.up: exportButton
                    KeyNavigation.left: exportButton
                }
            }
        }
    }

    // A hidden field holding the address the clipboard copies from.
    TextInput {
        id: urlField
        visible: false
        echoMode: Rovend.settings.streamerMode ? TextInput.Password : TextInput.Normal
    }
}
