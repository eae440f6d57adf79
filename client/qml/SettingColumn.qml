import QtQuick
import QtQuick.Layouts

// A settings tab's rows as a grid of three columns: the label column as wide as the widest label shown, the control
// column as wide as the widest control shown, then the defaults. Each `SettingRow` in it takes these widths; other
// items are laid out as they are.
ColumnLayout {
    readonly property real labelColumn: widest("labelImplicit")
    readonly property real controlColumn: widest("controlImplicit")

    function widest(cell) {
        let width = 0;
        for (let i = 0; i < children.length; ++i) {
            const row = children[i];
            if (row.visible && row[cell] !== undefined)
                width = Math.max(width, row[cell]);
        }
        return width;
    }
}
