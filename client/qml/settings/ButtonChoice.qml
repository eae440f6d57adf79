import QtQuick
import org.mervale.rovending
import "../controls" as C

// A button-choice box storing the controller button's number (the stream menu's shortcut, the controller's buttons).
C.ComboBox {
    property string setting
    model: ["Not Used", "Cross", "Moon", "Box", "Pyramid", "Dpad Left", "Dpad Right", "Dpad Up", "Dpad Down", "L1", "R1",
        "L3", "R3", "Options", "Share", "Touchpad", "PS"]
    currentIndex: Rovend.settings[setting]
    onActivated: (index) => {
        Rovend.settings[setting] = index;
        currentIndex = Qt.binding(() => Rovend.settings[setting]);
    }
    KeyNavigation.priority: KeyNavigation.BeforeItem
}
