import QtQuick
import "qrc:/"
import "qrc:/controls" as C

// A dialog page pushed over the first page.
DialogView {
    objectName: "stubPage"
    title: "Stub page"
    buttonText: "OK"
    property int accepts: 0
    onAccepted: accepts += 1
    Column {
        C.Button { objectName: "stubFirst"; text: "first" }
        C.Button { objectName: "stubSecond"; text: "second" }
    }
}
