import QtQuick

// The root of the client's interface until its pages exist: an empty scene over the video, and the entry point of the
// renderer fallback dialog.
Item {
    id: root
    anchors.fill: parent
    property string fallbackReason: ""
    function showRendererFallbackDialog(reason) { root.fallbackReason = reason }
}
