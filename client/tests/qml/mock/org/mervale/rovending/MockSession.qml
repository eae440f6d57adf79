import QtQuick

// Stand-in of a running stream session.
QtObject {
    property string host: "192.168.1.20"
    property bool connected: false
    property real measuredBitrate: 0
    property real averagePacketLoss: 0
    property bool muted: false
    property bool cantDisplay: false
    property int framesLost: 0
}
