import QtQuick

// A red rectangle in the top-left corner over a transparent scene, and the fallback dialog's entry point.
Item {
    id: root
    anchors.fill: parent
    property string fallbackReason: ""
    Rectangle { x: 0; y: 0; width: 64; height: 48; color: "#ff0000" }
    function showRendererFallbackDialog(reason) { root.fallbackReason = reason }
}
