import QtQuick
import "qrc:/"
import "qrc:/controls" as C

// A settings page standing in for the in-stream panels: three buttons in a column.
DialogView {
    id: page
    title: "Stub"
    Column {
        C.Button { objectName: "first"; text: "first" }
        C.Button { objectName: "second"; text: "second" }
        C.Button { objectName: "third"; text: "third" }
    }
}
