import QtQuick

// Stand-in of the settings facade with the settings the pages read and write.
QtObject {
    property bool streamerMode: false
    property string psnAuthToken: ""
    property string psnRefreshToken: ""
    property string psnAuthTokenExpiry: ""
    property string psnAccountId: ""
    property bool addSteamShortcutAsk: false
    property bool remotePlayAsk: false
    property int audioVolume: 128
    property real sZoomFactor: 0
    property int videoPreset: 1
    property bool showStreamStats: false
    property int audioVideoDisabled: 0
    property bool dpadTouchEnabled: false
    property bool streamMenuEnabled: true
    property int wifiDroppedNotif: 10
    property var registeredHosts: []
    property string psnLookupUrl: "https://127.0.0.1:1"
    property string streamMenuShortcutText: "L1+R1+L3+R3"
    property string dpadShortcutText: "L3+R3"

    function stringForStreamMenuShortcut() { return streamMenuShortcutText; }
    function stringForDpadShortcut() { return dpadShortcutText; }

    // Every setting the settings pages write, at the program's defaults unless a test says otherwise.
    property int disconnectAction: 2
    property int suspendAction: 0
    property bool steamDeckHaptics: false
    property bool verticalDeck: false
    property string logDirectory: "/tmp/rovend test/log"
    property int streamMenuShortcut1: 9
    property int streamMenuShortcut2: 10
    property int streamMenuShortcut3: 11
    property int streamMenuShortcut4: 12
    property var availableDecoders: ["Auto", "vaapi", "vulkan"]
    property var unavailableUpscalers: []
    property var unavailablePresets: []
    property var unavailableRenderControls: []
    property var unavailableRenderChoices: ({})
    property string decoder: ""
    property bool useZeroCopy: false
    property int windowType: 3
    property int customResolutionWidth: 1920
    property int customResolutionHeight: 1080
    property bool fullscreenDoubleClick: false
    property bool hideCursor: true
    property bool vSyncEnabled: false
    property bool directFrameMapping: true
    property int placeboFrameMixer: 0
    property int rendererBackend: 0
    property bool vulkanDeferredSwap: false
    property int resolutionLocalPS4: 3
    property int resolutionRemotePS4: 3
    property int resolutionLocalPS5: 4
    property int resolutionRemotePS5: 3
    property int fpsLocalPS4: 60
    property int fpsRemotePS4: 60
    property int fpsLocalPS5: 60
    property int fpsRemotePS5: 60
    property int bitrateLocalPS4: 0
    property int bitrateRemotePS4: 0
    property int bitrateLocalPS5: 0
    property int bitrateRemotePS5: 0
    property int codecLocalPS5: 1
    property int codecRemotePS5: 1
    property var availableAudioOutDevices: ["Speakers", "HDMI Output"]
    property var availableAudioInDevices: ["Microphone"]
    property string audioOutDevice: ""
    property string audioInDevice: ""
    property int audioBufferSize: 0
    property bool startMicUnmuted: false
    property bool speechProcessing: false
    property int noiseSuppressLevel: 6
    property int echoSuppressLevel: 30
    property int packetLossReportedMax: 5
    property bool iDROnFECFailureEnabled: false
    property string autoConnectMac: ""
    property bool keyboardEnabled: true
    property bool mouseTouchEnabled: true
    property var controllerMapping: [
        { buttonName: "Cross", buttonValue: 0x1, keyName: "Return" },
        { buttonName: "Moon", buttonValue: 0x2, keyName: "Backspace" },
        { buttonName: "Box", buttonValue: 0x4, keyName: "\\" },
        { buttonName: "Pyramid", buttonValue: 0x8, keyName: "C" },
        { buttonName: "Dpad Left", buttonValue: 0x10, keyName: "Left" },
        { buttonName: "Dpad Right", buttonValue: 0x20, keyName: "Right" },
        { buttonName: "Dpad Up", buttonValue: 0x40, keyName: "Up" },
        { buttonName: "Dpad Down", buttonValue: 0x80, keyName: "Down" },
        { buttonName: "L1", buttonValue: 0x100, keyName: "2" },
        { buttonName: "R1", buttonValue: 0x200, keyName: "3" },
        { buttonName: "L3", buttonValue: 0x400, keyName: "5" },
        { buttonName: "R3", buttonValue: 0x800, keyName: "6" },
        { buttonName: "Options", buttonValue: 0x1000, keyName: "O" },
        { buttonName: "Share", buttonValue: 0x2000, keyName: "F" },
        { buttonName: "Touchpad", buttonValue: 0x4000, keyName: "T" },
        { buttonName: "PS", buttonValue: 0x8000, keyName: "Esc" },
    ]
    property bool allowJoystickBackgroundEvents: true
    property int dpadTouchIncrement: 30
    property int dpadTouchShortcut1: 9
    property int dpadTouchShortcut2: 10
    property int dpadTouchShortcut3: 7
    property int dpadTouchShortcut4: 0
    property bool buttonsByPosition: false
    property int rumbleHapticsIntensity: 3
    property real hapticOverride: 1.0
    property bool portGuessingEnabled: false
    property int portGuessCount: 75
    property int portGuessSocketCount: 250
    property string currentProfile: ""
    property var profiles: ["default", "create new profile"]
    property bool logSanitize: true
    property bool logVerbose: false

    property int displayTargetPrim: 0
    property int displayTargetTrc: 0
    property int displayTargetPeak: 0
    property int displayTargetContrast: 0
    property int placeboUpscaler: 8
    property int placeboPlaneUpscaler: 0
    property int placeboDownscaler: 2
    property int placeboPlaneDownscaler: 0
    property real placeboAntiringingStrength: 0
    property bool placeboDeinterlaceEnabled: false
    property int placeboDeinterlacePreset: 0
    property int placeboDeinterlaceAlgorithm: 2
    property bool placeboDeinterlaceSkipSpatial: false
    property bool placeboDebandEnabled: true
    property int placeboDebandPreset: 0
    property int placeboDebandIterations: 1
    property real placeboDebandThreshold: 3
    property real placeboDebandRadius: 16
    property real placeboDebandGrain: 4
    property bool placeboSigmoidEnabled: true
    property int placeboSigmoidPreset: 0
    property real placeboSigmoidCenter: 0.75
    property real placeboSigmoidSlope: 6.5
    property bool placeboColorAdjustmentEnabled: true
    property int placeboColorAdjustmentPreset: 0
    property real placeboColorAdjustmentBrightness: 0
    property real placeboColorAdjustmentContrast: 1
    property real placeboColorAdjustmentSaturation: 1
    property real placeboColorAdjustmentHue: 0
    property real placeboColorAdjustmentGamma: 1
    property real placeboColorAdjustmentTemperature: 0
    property bool placeboPeakDetectionEnabled: true
    property int placeboPeakDetectionPreset: 2
    property real placeboPeakDetectionPeakSmoothingPeriod: 20
    property real placeboPeakDetectionSceneThresholdLow: 1
    property real placeboPeakDetectionSceneThresholdHigh: 3
    property real placeboPeakDetectionPeakPercentile: 99.995
    property real placeboPeakDetectionBlackCutoff: 1
    property bool placeboPeakDetectionAllowDelayedPeak: false
    property bool placeboColorMappingEnabled: true
    property int placeboColorMappingPreset: 2
    property int placeboGamutMappingFunction: 1
    property real placeboGamutMappingPerceptualDeadzone: 0.3
    property real placeboGamutMappingPerceptualStrength: 0.8
    property real placeboGamutMappingColorimetricGamma: 1.8
    property real placeboGamutMappingSoftClipKnee: 0.7
    property real placeboGamutMappingSoftClipDesat: 0.35
    property int placeboGamutMappingLut3dSizeI: 48
    property int placeboGamutMappingLut3dSizeC: 32
    property int placeboGamutMappingLut3dSizeH: 256
    property bool placeboGamutMappingLut3dTricubicEnabled: false
    property bool placeboGamutMappingGamutExpansionEnabled: false
    property int placeboToneMappingFunction: 1
    property real placeboToneMappingKneeAdaptation: 0.4
    property real placeboToneMappingKneeMinimum: 0.1
    property real placeboToneMappingKneeMaximum: 0.8
    property real placeboToneMappingKneeDefault: 0.4
    property real placeboToneMappingKneeOffset: 1
    property real placeboToneMappingSlopeTuning: 1.5
    property real placeboToneMappingSlopeOffset: 0.2
    property real placeboToneMappingSplineContrast: 0.5
    property real placeboToneMappingReinhardContrast: 0.5
    property real placeboToneMappingLinearKnee: 0.3
    property real placeboToneMappingExposure: 1
    property bool placeboToneMappingInverseToneMappingEnabled: false
    property int placeboToneMappingMetadata: 0
    property int placeboToneMappingToneLutSize: 256
    property real placeboToneMappingContrastRecovery: 0.3
    property real placeboToneMappingContrastSmoothness: 3.5

    // The settings' operations, recorded in `calls`; their answers are set by the tests.
    property var calls: []
    property bool restartResult: true
    property string chosenSteamPath: ""
    function record(name, args) {
        calls = calls.concat([{ name: name, args: args }]);
    }
    function callsNamed(name) {
        return calls.filter(call => call.name === name);
    }
    function restartApplication() { record("restartApplication", []); return restartResult; }
    function refreshAudioDevices() { record("refreshAudioDevices", []); }
    function deleteRegisteredHost(index) { record("deleteRegisteredHost", [index]); }
    function changeControllerKey(button, key) { record("changeControllerKey", [button, key]); return "Key " + key; }
    function clearKeyMapping() { record("clearKeyMapping", []); }
    function exportSettings() { record("exportSettings", []); }
    function importSettings() { record("importSettings", []); }
    function exportPlaceboSettings() { record("exportPlaceboSettings", []); }
    function importPlaceboSettings() { record("importPlaceboSettings", []); }
    function chooseSteamBasePath() { record("chooseSteamBasePath", []); return chosenSteamPath; }
    function deleteProfile(name) { record("deleteProfile", [name]); }
}
