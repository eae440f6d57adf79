import QtQuick

// A red rectangle in the top-left corner and a half-transparent white one in the bottom-right corner over a
// transparent scene, and the fallback dialog's entry point.
Item {
    id: root
    anchors.fill: parent
    property string fallbackReason: ""
    Rectangle { x: 0; y: 0; width: 64; height: 48; color: "#ff0000" }
    Rectangle { x: 576; y: 312; width: 64; height: 48; color: "#80ffffff" }
    function showRendererFallbackDialog(reason) { root.fallbackReason = reason }
}
