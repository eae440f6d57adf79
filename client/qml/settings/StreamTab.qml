import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending
import "../controls" as C

// The settings' Stream tab: resolution, frame rate, bitrate and codec of each console, local and remote.
TabArea {
    // The settings page it lies on (its choices, prompts and state).
    required property Item dialog

    objectName: "streamArea"
    contentHeight: stream.implicitHeight

    // The tab's first control, focused when the tab is chosen.
    function firstControl() {
        return consoleBox;
    }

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
            KeyNavigation.down: dialog.selectedConsole === 1 ? resLocal5 : resLocal4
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

    component RightLabel: QQC.Label {
        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
    }

    // A combo box for one console and one column.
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
}
