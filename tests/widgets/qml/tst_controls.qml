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

    Component {
        id: fieldComponent
        FieldInput {
            width: 300
            placeholderText: "Como os outros veem você"
        }
    }

    // The placeholder shows in an empty field only, inside the field's padding.
    function test_field_placeholder() {
        const field = createTemporaryObject(fieldComponent, testCase)
        const placeholder = findChild(field, "placeholder")
        verify(placeholder && placeholder.visible)
        compare(placeholder.text, "Como os outros veem você")
        compare(placeholder.mapToItem(field, 0, 0).x, field.input.leftPadding)
        compare(placeholder.width, field.width - field.input.leftPadding - field.input.rightPadding)
        field.text = "Ana"
        verify(!placeholder.visible)
        field.text = ""
        verify(placeholder.visible)
        field.placeholderText = ""
        tryVerify(() => !findChild(field, "placeholder") || !findChild(field, "placeholder").visible)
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

    Component {
        id: buttonsComponent
        Row {
            property alias first: first
            property alias second: second
            property alias link: link
            property int clicks: 0
            property int linkClicks: 0
            spacing: 20
            Button { id: first; text: "Primeiro"; onClicked: parent.clicks++ }
            Button { id: second; text: "Segundo"; onClicked: parent.clicks++ }
            TextLink { id: link; text: "Registrar"; onClicked: parent.linkClicks++ }
        }
    }

    function test_button_activation_data() {
        return [
            { tag: "click", act: b => mouseClick(b), clicks: 1 },
            { tag: "release outside", act: b => {
                mousePress(b, 5, 5)
                mouseMove(b, -40, 5)
                mouseRelease(b, -40, 5)
            }, clicks: 0 },
            { tag: "space", act: b => { b.forceActiveFocus(); keyClick(Qt.Key_Space) }, clicks: 1 },
            { tag: "enter does not press a button", act: b => {
                b.forceActiveFocus(); keyClick(Qt.Key_Return)
            }, clicks: 0 },
            { tag: "disabled", act: b => {
                b.enabled = false; mouseClick(b); b.forceActiveFocus(); keyClick(Qt.Key_Space)
            }, clicks: 0 },
        ]
    }

    function test_button_activation(data) {
        const row = createTemporaryObject(buttonsComponent, testCase)
        waitForRendering(row)
        data.act(row.first)
        compare(row.clicks, data.clicks)
        verify(!row.first.down)
    }

    function test_focus_outline_only_for_keyboard_focus() {
        const row = createTemporaryObject(buttonsComponent, testCase)
        waitForRendering(row)
        mouseClick(row.first)
        verify(row.first.activeFocus)
        verify(!row.first.visualFocus, "a click focuses without the outline")
        verify(!findChild(row.first, "focusRing"))
        keyClick(Qt.Key_Tab)
        verify(row.second.activeFocus)
        verify(row.second.visualFocus, "Tab shows the outline")
        // The ring stands 4 px clear of the button on every side.
        const ring = findChild(row.second, "focusRing")
        verify(ring && ring.visible)
        const box = ring.mapToItem(row.second, 0, 0, ring.width, ring.height)
        compare(Qt.rect(box.x, box.y, box.width, box.height),
                Qt.rect(-4, -4, row.second.width + 8, row.second.height + 8))
        keyClick(Qt.Key_Tab)
        verify(row.link.visualFocus)
        keyClick(Qt.Key_Return)
        compare(row.linkClicks, 1, "Enter follows a link")
        mouseClick(row.first)
        verify(!row.link.visualFocus)
    }
}
