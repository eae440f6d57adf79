import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending
import "controls" as C

// One line of a settings grid: the label (right-aligned in its column), the control writing `setting` of the settings
// facade at once, and the default in parentheses. `kind` picks the control: "combo" (entries; the stored value is the
// entry's index unless `toValue`/`toIndex` say otherwise), "check", "slider" (from, to, step; the value shown with
// `decimals` places and `suffix`, or by `format`), "button", or "custom" (the row's own items, declared inside it, make
// the control cell). `choose`, when set, takes a combo's chosen index instead of storing it; `clicked` is the button's
// action. The control carries the row's `name` as its object name. In a `SettingColumn` the label and control cells
// take the column's widths, so the defaults of all its rows stand in one column.
RowLayout {
    id: row
    property string name: setting
    property string label
    property string kind: "combo"
    property string setting
    property var entries: []
    // Indices of entries shown as unavailable: listed, never taken.
    property var unavailable: []
    // False for a control whose option the renderer lacks: shown disabled, its default cell saying so.
    property bool available: true
    property var toValue: null
    property var toIndex: null
    property var choose: null
    property string text
    property real from: 0
    property real to: 1
    property real stepSize: 1
    property int decimals: 0
    property string suffix
    property var format: null
    property var clicked: null
    // A check box's own action instead of storing its state.
    property var toggle: null
    property string defaultText
    property bool firstInFocusChain: false
    property bool lastInFocusChain: false
    property real labelWidth: parent && parent.labelColumn !== undefined ? parent.labelColumn : labelImplicit
    property real controlColumn: parent && parent.controlColumn !== undefined ? parent.controlColumn : controlImplicit
    property int controlWidth: -1
    default property alias cells: custom.data
    readonly property Item control: kind === "combo" ? combo : kind === "check" ? check
                                  : kind === "slider" ? slider : kind === "button" ? button : null
    // The widths this row's label and control cells ask for.
    readonly property real labelImplicit: labelItem.implicitWidth
    readonly property real controlImplicit: kind === "combo" ? combo.Layout.preferredWidth
                                          : kind === "check" ? check.implicitWidth
                                          : kind === "slider" ? sliderCell.implicitWidth
                                          : kind === "button" ? button.implicitWidth : custom.implicitWidth
    readonly property var stored: setting !== "" ? Rovend.settings[setting] : undefined
    readonly property real sliderValue: kind !== "slider" ? 0 : toIndex ? toIndex(stored) : Number(stored)

    spacing: 10

    function store(value) {
        if (setting !== "")
            Rovend.settings[setting] = value;
    }

    QQC.Label {
        id: labelItem
        Layout.preferredWidth: row.labelWidth
        horizontalAlignment: Text.AlignRight
        text: row.label
        visible: row.labelWidth > 0
    }

    C.ComboBox {
        id: combo
        objectName: row.kind === "combo" ? row.name : ""
        visible: row.kind === "combo"
        enabled: row.available
        Layout.preferredWidth: row.controlWidth > 0 ? row.controlWidth : implicitWidth
        model: row.entries.map((entry, i) => row.unavailable.indexOf(i) >= 0 ? entry + qsTr(" (unavailable)") : entry)
        firstInFocusChain: row.firstInFocusChain
        lastInFocusChain: row.lastInFocusChain
        currentIndex: row.kind !== "combo" ? -1 : row.toIndex ? row.toIndex(row.stored) : row.stored
        onActivated: (index) => {
            if (row.unavailable.indexOf(index) >= 0)
                ;
            else if (row.choose)
                row.choose(index);
            else
                row.store(row.toValue ? row.toValue(index) : index);
            currentIndex = Qt.binding(() => row.kind !== "combo" ? -1 : row.toIndex ? row.toIndex(row.stored) : row.stored);
        }
    }

    C.CheckBox {
        id: check
        objectName: row.kind === "check" ? row.name : ""
        visible: row.kind === "check"
        enabled: row.available
        text: row.text
        firstInFocusChain: row.firstInFocusChain
        lastInFocusChain: row.lastInFocusChain
        checked: row.kind === "check" && !!row.stored
        onToggled: {
            if (row.toggle)
                row.toggle(checked);
            else
                row.store(checked);
            checked = Qt.binding(() => row.kind === "check" && !!row.stored);
        }
    }

    RowLayout {
        id: sliderCell
        visible: row.kind === "slider"
        spacing: 10
        C.Slider {
            id: slider
            objectName: row.kind === "slider" ? row.name : ""
            enabled: row.available
            Layout.preferredWidth: row.controlWidth > 0 ? row.controlWidth : 300
            from: row.from
            to: row.to
            stepSize: row.stepSize
            snapMode: QQC.Slider.SnapAlways
            firstInFocusChain: row.firstInFocusChain
            lastInFocusChain: row.lastInFocusChain
            value: row.sliderValue
            onMoved: {
                const v = Number(value.toFixed(Math.max(row.decimals, 3)));
                row.store(row.toValue ? row.toValue(v) : v);
                value = Qt.binding(() => row.sliderValue);
            }
        }
        QQC.Label {
            objectName: row.kind === "slider" ? row.name + "Value" : ""
            text: row.format ? row.format(slider.value) : slider.value.toFixed(row.decimals) + row.suffix
        }
    }

    C.Button {
        id: button
        objectName: row.kind === "button" ? row.name : ""
        visible: row.kind === "button"
        text: row.text
        firstInFocusChain: row.firstInFocusChain
        lastInFocusChain: row.lastInFocusChain
        onClicked: {
            if (row.clicked)
                row.clicked();
        }
    }

    RowLayout {
        id: custom
        visible: row.kind === "custom"
        spacing: 10
    }

    QQC.Label {
        objectName: row.name + "Default"
        Layout.leftMargin: Math.max(0, row.controlColumn - row.controlImplicit)
        text: row.available ? row.defaultText : qsTr("(unavailable)")
    }
}
