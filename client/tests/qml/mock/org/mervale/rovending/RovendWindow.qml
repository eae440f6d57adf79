import QtQuick
import rovending.mock

// Stand-in of the render window: the properties the pages bind to, and its invokables recorded in `calls`.
MockWindowBase {
    enum VideoMode { Normal, Stretch, Zoom }
    enum VideoPreset { Fast, Default, HighQuality, HighQualitySpatial, HighQualityAdvancedSpatial, Custom }

    property bool hasVideo: false
    property bool keepVideo: false
    property int droppedFrames: 0
    property bool loadingTransitionComplete: false
    property int videoMode: 0
    property int videoPreset: 1
    property bool directStream: false
    property string streamFailureAdvice: ""
    property int runtimeRendererBackend: 0
    property real queueDepthAverage: 0
    property real pendingFrameAge: 0
    property bool overlayInteractionActive: false
    property bool statsOverlayActive: false
    property int grabs: 0
    property var calls: []

    signal menuRequested()

    function record(name, args) {
        calls = calls.concat([{ name: name, args: args }]);
    }
    function grabInput() { grabs += 1; record("grabInput", []); }
    function releaseInput() { grabs -= 1; record("releaseInput", []); }
    function requestOverlayUpdate() { record("requestOverlayUpdate", []); }
    function setOverlayInteractionActive(active) { overlayInteractionActive = active; record("setOverlayInteractionActive", [active]); }
    function setStatsOverlayActive(active) { statsOverlayActive = active; record("setStatsOverlayActive", [active]); }
    function noteLoadingTransitionComplete() { record("noteLoadingTransitionComplete", []); }
    function close() { record("close", []); }
}
