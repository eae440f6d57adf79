import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending
import "controls" as C

// What the renderer assumes about the display: colour primaries, transfer, peak brightness and contrast.
DialogView {
    id: dialog
    readonly property int gridHeight: grid.implicitHeight + 20

    title: qsTr("Display Settings")
    header: "* Defaults in () to right of value or marked with (Default)"
    buttonVisible: false

    Item {
        SettingColumn {
            id: grid
            x: 20
            y: 20
            spacing: 10
            SettingRow {
                label: qsTr("Target Primaries:"); setting: "displayTargetPrim"; controlWidth: 600; firstInFocusChain: true
                defaultText: qsTr("(Auto)")
                entries: ["Auto", "ITU-R Rec. BT.601 NTSC (Standard Gamut)", "ITU-R Rec. BT.601 PAL (Standard Gamut)",
                    "ITU-R Rec. BT.709 (Standard Gamut)", "ITU-R Rec. BT.470 M (Standard Gamut)", "EBU Tech. 3213-E (Standard Gamut)",
                    "ITU-R Rec. BT.2020 (Wide Gamut)", "Apple RGB (Wide Gamut)", "Adobe RGB (Wide Gamut)",
                    "ProPhoto RGB (Wide Gamut)", "CIE 1931 RGB primaries (Wide Gamut)", "DCI-P3 (Wide Gamut)",
                    "DCI-P3 with D65 white point (Wide Gamut)", "Panasonic V-Gamut (Wide Gamut)", "Sony S-Gamut (Wide Gamut)",
                    "Traditional film primaries with Illuminant C (Wide Gamut)", "ACES Primaries #0 (Wide Gamut)",
                    "ACES Primaries #1 (Wide Gamut)"]
            }
            SettingRow {
                label: qsTr("Target Transfer Characteristics:"); setting: "displayTargetTrc"; controlWidth: 600
                defaultText: qsTr("(Auto)")
                entries: ["Auto", "ITU-R Rec. BT.1886 (SDR)", "IEC 61966-2-4 sRGB (SDR)", "Linear light content (SDR)",
                    "IPure power gamma 1.8 (SDR)", "Pure power gamma 2.0 (SDR)", "Pure power gamma 2.2 (SDR)",
                    "Pure power gamma 2.4 (SDR)", "Pure power gamma 2.6 (SDR)", "Pure power gamma 2.8 (SDR)",
                    "ProPhoto RGB (SDR)", "Digital Cinema Distribution Master (SDR)", "ITU-R BT.2100 PQ / SMPTE ST2048 (HDR)",
                    "ITU-R BT.2100 HLG / ARIB STD-B67 (HDR)", "Panasonic V-Log (HDR)", "Sony S-Log1 (HDR)", "Sony S-Log2 (HDR)"]
            }
            SettingRow {
                label: qsTr("Target Peak:"); setting: "displayTargetPeak"; controlWidth: 400; defaultText: qsTr("(Auto)")
                entries: [qsTr("Auto"), qsTr("Numeric Value")]
                toIndex: (value) => value === 0 ? 0 : 1
                choose: (index) => Rovend.settings.displayTargetPeak = index === 0 ? 0 : 1000
            }
            SettingRow {
                visible: Rovend.settings.displayTargetPeak !== 0
                label: qsTr("Target Peak Value:"); kind: "slider"; setting: "displayTargetPeak"; name: "displayTargetPeakValue"
                from: 10; to: 10000; stepSize: 10; controlWidth: 250
                format: (value) => Math.round(value) + " nits"
                defaultText: qsTr("(1000 nits)")
            }
            SettingRow {
                label: qsTr("Target Contrast:"); setting: "displayTargetContrast"; controlWidth: 400; defaultText: qsTr("(Auto)")
                lastInFocusChain: !contrastValue.visible
                entries: [qsTr("Auto"), qsTr("Infinity"), qsTr("Numeric Value")]
                toIndex: (value) => value === 0 ? 0 : value === -1 ? 1 : 2
                choose: (index) => Rovend.settings.displayTargetContrast = [0, -1, 1000][index]
            }
            SettingRow {
                id: contrastValue
                visible: Rovend.settings.displayTargetContrast !== 0 && Rovend.settings.displayTargetContrast !== -1
                label: qsTr("Target Contrast Value:"); kind: "slider"; setting: "displayTargetContrast"
                name: "displayTargetContrastValue"; lastInFocusChain: true
                from: 10; to: 1000000; stepSize: 1000; controlWidth: 250
                format: (value) => String(Math.round(value))
                defaultText: qsTr("(1000)")
            }
        }
    }
}
