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
}
