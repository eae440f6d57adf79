import QtQuick
import org.mervale.rovending
import ".."

// The settings' Audio/Wifi tab: the sound devices, buffer and volume, the microphone's speech processing and the
// Wi-Fi warnings.
TabArea {
    // The settings page it lies on (its choices, prompts and state).
    required property Item dialog

    objectName: "audioArea"
    contentHeight: audio.implicitHeight

    // The tab's first control, focused when the tab is chosen.
    function firstControl() {
        return deviceRows.itemAt(0).control;
    }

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
