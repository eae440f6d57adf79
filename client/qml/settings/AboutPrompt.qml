import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC

// The settings' about prompt: the program's name, version and credits.
QQC.Dialog {
    id: about
    parent: QQC.Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    modal: true
    title: qsTr("About %1-ng").arg(Qt.application.name)
    standardButtons: QQC.Dialog.Ok
    onOpened: aboutRow.forceActiveFocus()
    RowLayout {
        id: aboutRow
        focus: true
        spacing: 50
        Keys.onReturnPressed: about.close()
        Keys.onEscapePressed: about.close()
        Image {
            Layout.alignment: Qt.AlignTop
            source: "qrc:icons/tesmir.png"
            fillMode: Image.PreserveAspectFit
            Layout.preferredWidth: 200
            Layout.preferredHeight: 200
        }
        QQC.Label {
            Layout.preferredWidth: 600
            wrapMode: Text.Wrap
            textFormat: Text.RichText
            text: "<h1>%1-ng %2</h1><h3>Credits</h3><p>Made by the client's developers and contributors, on Qt, "
                  .arg(Qt.application.name).arg(Qt.application.version)
                  + "libplacebo, FFmpeg, SDL and the remote-play protocol library.</p>"
                  + "<p>This program is free software: you can redistribute it and/or modify it under the terms of "
                  + "the GNU Affero General Public License, version 3.</p>"
        }
    }
}
