import QtQuick
import QtTest
import Veskar.Ui
import Veskar.App

TestCase {
    id: testCase
    name: "Controls"
    when: windowShown
    visible: true
    width: 700
    height: 400

    Component {
        id: groupComponent
        SettingsGroup {
            width: 600
            title: "Aparência"
            property alias toggle: toggle
            property alias segments: segments
            property alias lastRow: lastRow
            property string mode: "all"
            SettingsRow {
                id: firstRow
                objectName: "toggleRow"
                title: "Mensagens compactas"
                description: "Menos espaço entre as mensagens."
                ToggleSwitch { id: toggle }
            }
            SettingsRow {
                id: lastRow
                title: "Notificações"
                SegmentedControl {
                    id: segments
                    value: mode
                    options: [{ value: "all", label: "Todas" }, { value: "none", label: "Nenhuma" }]
                    onValueChange: value => mode = value
                }
            }
        }
    }

    function test_click_on_row_acts_on_its_toggle() {
        const group = createTemporaryObject(groupComponent, testCase)
        const row = findChild(group, "toggleRow")
        let toggled = 0
        group.toggle.toggled.connect(() => toggled++)
        mouseClick(row, 40, row.height / 2)
        verify(group.toggle.checked)
        compare(toggled, 1)
        mouseClick(group.toggle)
        verify(!group.toggle.checked)
        // Only the last row of the group goes without a divider.
        verify(!row.isLast)
        verify(group.lastRow.isLast)
    }

    function test_segmented_control_reports_and_marks_active() {
        const group = createTemporaryObject(groupComponent, testCase)
        waitForRendering(group)
        const buttons = group.segments.children[0].children
        const none = Array.from(buttons).find(b => b.text === "Nenhuma")
        verify(none)
        verify(!none.Accessible.checked)
        mouseClick(none)
        compare(group.mode, "none")
        verify(none.active)
        verify(none.Accessible.checked)
    }
}
