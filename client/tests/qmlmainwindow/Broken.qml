import QtQuick

Item {
    this is not QML
}
