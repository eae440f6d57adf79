import QtQuick
import QtQuick.Controls as QQC

// A settings tab's scrolling area.
Flickable {
    id: area
    clip: true
    topMargin: 20
    bottomMargin: 20
    contentWidth: width
    flickableDirection: Flickable.VerticalFlick
    QQC.ScrollBar.vertical: QQC.ScrollBar {
        policy: area.contentHeight > area.height ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AlwaysOff
    }
}
