import QtQuick
import QtQuick.Layouts
import QtQuick.Controls as QQC
import org.mervale.rovending
import "controls" as C

// The tabs of a renderer settings page: a tab bar (PageUp and PageDown without modifiers pick the neighbour) over
// one scrolling grid per tab, its rows made from `tabs` ({ name, rows: [{ label, kind, setting, dflt, show, ... }] }).
// A row's `show` names when it is shown: "a" while the switch a is on, "a/b" while a is on and the preset b is
// "Custom", "gamut:n,m" or "tone:n,m" while that mapping function is one of the listed. A row whose option the
// renderer lacks is shown unavailable, and so are a choice's entries it lacks (besides the row's own `unavailable`); a
// tab of only such rows says so in its name. `leadingTab` and `leadingName`, when set, come before the others. A
// button row calls `pressed(name)`.
Item {
    id: tabs
    property var model: []
    property Component leadingTab: null
    property string leadingName
    readonly property alias tabBar: bar
    readonly property int leading: leadingTab ? 1 : 0
    signal pressed(string name)

    function rowAvailable(row) {
        return !row.setting || Rovend.settings.unavailableRenderControls.indexOf(row.setting) < 0;
    }
    function rowUnavailableEntries(row) {
        const own = row.unavailable !== undefined ? row.unavailable : [];
        const lacking = row.setting ? Rovend.settings.unavailableRenderChoices[row.setting] : undefined;
        return lacking ? own.concat(lacking) : own;
    }
    function tabName(tab) {
        return tab.rows.every(row => !rowAvailable(row)) ? tab.name + qsTr(" (unavailable)") : tab.name;
    }

    function showRow(key) {
        const s = Rovend.settings;
        if (!key)
            return true;
        const fn = key.split(":");
        if (fn.length === 2) {
            const value = fn[0] === "gamut" ? s.placeboGamutMappingFunction : s.placeboToneMappingFunction;
            return fn[1].split(",").map(Number).indexOf(value) >= 0;
        }
        const parts = key.split("/");
        if (!s[parts[0]])
            return false;
        return parts.length < 2 || s[parts[1]] === 0;
    }
    // The first shown control of tab `index` that can be set; the tab itself when it has none (so that its keys still
    // reach the page).
    function firstControl(index) {
        if (index < leading)
            return leadingLoader.item ? leadingLoader.item.nextItemInFocusChain(true) : null;
        const area = areas.itemAt(index - leading);
        if (!area)
            return null;
        for (let i = 0; i < area.rows.count; ++i) {
            const row = area.rows.itemAt(i);
            if (row && showRow(row.modelData.show) && row.available)
                return row.control;
        }
        return area;
    }
    function focusFirst() {
        const item = firstControl(bar.currentIndex);
        if (item)
            item.forceActiveFocus(Qt.TabFocusReason);
    }
    function handleKey(event) {
        if (event.modifiers !== Qt.NoModifier)
            return;
        if (event.key === Qt.Key_PageUp && bar.currentIndex > 0) {
            bar.currentIndex -= 1;
            event.accepted = true;
        } else if (event.key === Qt.Key_PageDown && bar.currentIndex < bar.count - 1) {
            bar.currentIndex += 1;
            event.accepted = true;
        } else if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) {
            event.accepted = true;
        }
    }

    QQC.TabBar {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        // Focus moves once the new tab is shown.
        onCurrentIndexChanged: Qt.callLater(tabs.focusFirst)
        QQC.TabButton {
            visible: tabs.leading === 1
            width: visible ? implicitWidth : 0
            text: tabs.leadingName
            focusPolicy: Qt.NoFocus
        }
        Repeater {
            model: tabs.model
            QQC.TabButton {
                required property var modelData
                text: tabs.tabName(modelData)
                focusPolicy: Qt.NoFocus
            }
        }
        Component.onCompleted: {
            if (tabs.leading === 0)
                bar.removeItem(bar.itemAt(0));
        }
    }

    StackLayout {
        id: stack
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom; topMargin: 20 }
        // The leading tab is always the first child: without one the others start at 1. Its loader keeps the tab's own
        // size, so that its rows start at the top as the other tabs' rows do.
        currentIndex: bar.currentIndex + 1 - tabs.leading
        Item {
            Loader {
                id: leadingLoader
                active: tabs.leading === 1
                sourceComponent: tabs.leadingTab
            }
        }
        Repeater {
            id: areas
            model: tabs.model
            Flickable {
                id: area
                required property var modelData
                readonly property alias rows: rowRepeater
                objectName: "tab " + modelData.name
                clip: true
                contentWidth: width
                contentHeight: column.implicitHeight
                flickableDirection: Flickable.VerticalFlick
                QQC.ScrollBar.vertical: QQC.ScrollBar {
                    policy: area.contentHeight > area.height ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AlwaysOff
                }
                SettingColumn {
                    id: column
                    x: 20
                    spacing: 10
                    Repeater {
                        id: rowRepeater
                        model: area.modelData.rows
                        SettingRow {
                            required property var modelData
                            required property int index
                            visible: tabs.showRow(modelData.show)
                            label: modelData.label
                            kind: modelData.kind
                            setting: modelData.setting
                            name: modelData.name !== undefined ? modelData.name : modelData.setting
                            entries: modelData.entries !== undefined ? modelData.entries : []
                            unavailable: tabs.rowUnavailableEntries(modelData)
                            available: tabs.rowAvailable(modelData)
                            text: modelData.text !== undefined ? modelData.text : ""
                            from: modelData.from !== undefined ? modelData.from : 0
                            to: modelData.to !== undefined ? modelData.to : 1
                            stepSize: modelData.step !== undefined ? modelData.step : 1
                            decimals: modelData.decimals !== undefined ? modelData.decimals : 0
                            defaultText: modelData.dflt
                            firstInFocusChain: index === 0 || modelData.first === true
                            lastInFocusChain: index === area.modelData.rows.length - 1
                            clicked: () => tabs.pressed(name)
                        }
                    }
                }
            }
        }
    }
}
