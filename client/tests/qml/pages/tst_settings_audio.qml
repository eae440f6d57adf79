import QtQuick
import QtTest
import org.mervale.rovending

// The settings page's Audio/Wifi tab (client/qml/settings/AudioTab.qml).
SettingsCase {
    name: "SettingsAudioTab"

    // The tab's plain controls: what each does, what it stores, the default it shows.
    function test_controls_data() {
        return [
            { tag: "output device", tab: 3, name: "audioOutDevice", act: "choose", arg: 2, setting: "audioOutDevice", value: "HDMI Output", dflt: "(Auto)" },
            { tag: "output device auto", tab: 3, name: "audioOutDevice", act: "choose", arg: 0, setting: "audioOutDevice", value: "", dflt: "(Auto)",
              setup: () => { Rovend.settings.audioOutDevice = "Speakers"; } },
            { tag: "input device", tab: 3, name: "audioInDevice", act: "choose", arg: 1, setting: "audioInDevice", value: "Microphone", dflt: "(Auto)" },
            { tag: "buffer size", tab: 3, name: "audioBufferSize", act: "move", arg: 3, setting: "audioBufferSize", value: 5760, dflt: "(50 ms)", shown: "30 ms" },
            { tag: "volume", tab: 3, name: "audioVolume", act: "move", arg: 64, setting: "audioVolume", value: 64, dflt: "(100%)", shown: "50% volume" },
            { tag: "mic unmuted", tab: 3, name: "startMicUnmuted", act: "toggle", setting: "startMicUnmuted", value: true, dflt: "(Unchecked)" },
            { tag: "speech", tab: 3, name: "speechProcessing", act: "toggle", setting: "speechProcessing", value: true, dflt: "(Unchecked)" },
            { tag: "noise", tab: 3, name: "noiseSuppressLevel", act: "move", arg: 12, setting: "noiseSuppressLevel", value: 12, dflt: "(6 dB)", shown: "12 dB",
              setup: () => { Rovend.settings.speechProcessing = true; } },
            { tag: "echo", tab: 3, name: "echoSuppressLevel", act: "move", arg: 40, setting: "echoSuppressLevel", value: 40, dflt: "(30 dB)", shown: "40 dB",
              setup: () => { Rovend.settings.speechProcessing = true; } },
            { tag: "wifi", tab: 3, name: "wifiDroppedNotif", act: "move", arg: 7, setting: "wifiDroppedNotif", value: 7, dflt: "(3%)", shown: ">= 7% dropped packets" },
            { tag: "packet loss", tab: 3, name: "packetLossReportedMax", act: "move", arg: 9, setting: "packetLossReportedMax", value: 9, dflt: "(5%)", shown: "9% packet loss" },
            { tag: "idr", tab: 3, name: "iDROnFECFailureEnabled", act: "toggle", setting: "iDROnFECFailureEnabled", value: true, dflt: "(Unchecked)" },
            { tag: "stats", tab: 3, name: "showStreamStats", act: "toggle", setting: "showStreamStats", value: true, dflt: "(Unchecked)" },
        ];
    }
    function test_controls(data) {
        checkControl(data);
    }

    // Rows shown only under a condition, and the focus chain skipping them while hidden.
    function test_conditionalRows_data() {
        return [
            { tag: "speech rows", tab: 3, names: ["noiseSuppressLevel", "echoSuppressLevel"], setting: "speechProcessing", on: true, off: false,
              before: "speechProcessing", after: "wifiDroppedNotif" },
        ];
    }
    function test_conditionalRows(data) {
        checkConditionalRows(data);
    }

    // Every default shown starts at the same x (a grid of three columns).
    function test_defaultsStandInOneColumn_data() {
        return [
            { tag: "audio", tab: 3, custom: "audioVolumeDefault", setup: () => { Rovend.settings.speechProcessing = true; } },
        ];
    }
    function test_defaultsStandInOneColumn(data) {
        checkDefaultsInOneColumn(data);
    }
}
