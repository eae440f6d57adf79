import QtQuick

// A small interface over a transparent scene: a panel, a few rectangles and a line of text.
Item {
    anchors.fill: parent
    Rectangle { x: 20; y: 20; width: 300; height: 120; radius: 8; color: "#c0202830" }
    Repeater {
        model: 8
        Rectangle { x: 40 + index * 30; y: 40; width: 24; height: 24; color: Qt.hsla(index / 8, 0.7, 0.5, 1) }
    }
    Text { x: 40; y: 90; text: "rovend-ng overlay"; color: "white"; font.pixelSize: 18 }
    function showRendererFallbackDialog(reason) {}
}
