import QtQuick
import QtTest
import org.mervale.rovending

// The settings page's Stream tab (client/qml/settings/StreamTab.qml).
SettingsCase {
    name: "SettingsStreamTab"

    // The tab's plain controls: what each does, what it stores, the default it shows.
    function test_controls_data() {
        return [
            { tag: "fps local ps5", tab: 2, name: "fpsLocalPS5", act: "choose", arg: 0, setting: "fpsLocalPS5", value: 30 },
            { tag: "fps remote ps4", tab: 2, name: "fpsRemotePS4", act: "choose", arg: 0, setting: "fpsRemotePS4", value: 30,
              page: (page) => { page.selectedConsole = 0; } },
            { tag: "codec remote", tab: 2, name: "codecRemotePS5", act: "choose", arg: 2, setting: "codecRemotePS5", value: 2 },
            { tag: "bitrate local", tab: 2, name: "bitrateLocalPS5", act: "move", arg: 42, setting: "bitrateLocalPS5", value: 42000 },
        ];
    }
    function test_controls(data) {
        checkControl(data);
    }

    function test_bitrateFollowsTheResolution() {
        const root = makeRoot();
        const page = openSettings(root, 2);
        const slider = control(page, "bitrateLocalPS5");
        const label = control(page, "bitrateLocalPS5Value");
        compare(slider.value, 15, "1080p's automatic rate");
        compare(label.text, "15 Mbps (15 Mbps)");
        slider.value = 30;
        slider.moved();
        compare(Rovend.settings.bitrateLocalPS5, 30000);
        compare(label.text, "30 Mbps (15 Mbps)");
        control(page, "resolutionLocalPS5").activated(1);
        compare(Rovend.settings.resolutionLocalPS5, 2);
        compare(Rovend.settings.bitrateLocalPS5, 0, "a new resolution resets the bitrate");
        compare(slider.value, 6);
        compare(label.text, "6 Mbps (6 Mbps)");
        compare(Rovend.settings.bitrateRemotePS5, 0);
        compare(control(page, "bitrateRemotePS5").value, 10, "720p's automatic rate");
    }

    function test_streamTabConsoleAndCodecs() {
        const root = makeRoot(() => { Rovend.settings.codecLocalPS5 = 2; });
        const page = openSettings(root, 2);
        verify(control(page, "codecLocalPS5").visible);
        verify(!control(page, "resolutionLocalPS4").visible);
        compare(control(page, "codecLocalPS5").model, ["H264", "H265 (Default)", "H265 HDR"]);
        compare(control(page, "resolutionLocalPS5").model[3], "1080p (Default)");
        compare(control(page, "resolutionRemotePS5").model[2], "720p (Default)");
        Rovend.settings.rendererBackend = 1;
        compare(control(page, "codecLocalPS5").model, ["H264", "H265 (Default)"]);
        compare(control(page, "codecLocalPS5").displayText, "", "a stored HDR codec has no entry to show");
        control(page, "selectedConsole").activated(0);
        compare(page.selectedConsole, 0);
        verify(control(page, "resolutionLocalPS4").visible);
        verify(!control(page, "codecLocalPS5").visible);
        // The grid's keys on a PS4: down the local column, across, and nowhere below the bitrate.
        control(page, "selectedConsole").forceActiveFocus();
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "resolutionLocalPS4");
        keyClick(Qt.Key_Right);
        compare(focused().objectName, "resolutionRemotePS4");
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "bitrateRemotePS4");
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "bitrateRemotePS4");
        page.selectedConsole = 1;
        control(page, "bitrateLocalPS5").forceActiveFocus();
        keyClick(Qt.Key_Down);
        compare(focused().objectName, "codecLocalPS5");
    }
}
