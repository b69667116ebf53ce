import QtQuick
import QtTest
import Veskar.Ui
import Veskar.App

TestCase {
    id: testCase
    name: "SelectMenu"
    when: windowShown
    visible: true
    width: 800
    height: 600

    readonly property var devices: [
        { value: "default", label: "Padrão do sistema" },
        { value: "usb", label: "Fones USB", icon: "headphones", description: "Conectado" },
        { value: "bt", label: "Fones Bluetooth" },
        { value: "hdmi", label: "Monitor HDMI" },
    ]

    Component {
        id: selectComponent
        Item {
            property alias select: select
            property alias other: other
            property var chosen: []
            anchors.fill: parent
            SelectMenu {
                id: select
                x: 20
                y: 20
                width: 300
                label: "Saída"
                options: testCase.devices
                value: "default"
                onValueChange: value => chosen.push(value)
            }
            Button {
                id: other
                x: 400
                y: 20
                text: "Outro"
            }
        }
    }

    Component {
        id: modalComponent
        Item {
            property alias modal: modal
            property alias select: select
            property int closes: 0
            anchors.fill: parent
            Modal {
                id: modal
                open: true
                title: "Áudio"
                onClose: closes++
                SelectMenu {
                    id: select
                    x: 24
                    width: 300
                    label: "Saída"
                    options: testCase.devices
                    value: "usb"
                }
            }
        }
    }

    function trigger(select) {
        const t = findChild(select, "selectTrigger")
        verify(t)
        return t
    }

    function popupOf(select) {
        return findChild(select, "selectPopup")
    }

    function test_keyboard_opens_moves_and_chooses() {
        const root = createTemporaryObject(selectComponent, testCase)
        const select = root.select
        trigger(select).forceActiveFocus()
        keyClick(Qt.Key_Down)
        tryCompare(select, "menuOpen", true)
        // The highlight starts on the selected option; two steps down, then Enter.
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        compare(root.chosen, ["bt"])
        tryCompare(select, "menuOpen", false)
        // The widget keeps no value of its own: the trigger still shows the caller's value.
        compare(select.shownText, "Padrão do sistema")
        tryVerify(() => trigger(select).activeFocus, 2000, "focus back on the trigger")
    }

    function test_type_ahead_and_end_keys() {
        const root = createTemporaryObject(selectComponent, testCase)
        const select = root.select
        trigger(select).forceActiveFocus()
        keyClick(Qt.Key_Space)
        tryCompare(select, "menuOpen", true)
        keyClick("f")
        keyClick("o")
        keyClick("n")
        keyClick(Qt.Key_Return)
        compare(root.chosen, ["usb"])

        tryCompare(select, "menuOpen", false)
        keyClick(Qt.Key_Return)
        tryCompare(select, "menuOpen", true)
        keyClick(Qt.Key_End)
        keyClick(Qt.Key_Space)
        compare(root.chosen, ["usb", "hdmi"])
    }

    function test_escape_closes_without_choosing() {
        const root = createTemporaryObject(selectComponent, testCase)
        const select = root.select
        trigger(select).forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryCompare(select, "menuOpen", true)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Escape)
        tryCompare(select, "menuOpen", false)
        compare(root.chosen, [])
        tryVerify(() => trigger(select).activeFocus)
    }

    function test_click_chooses_and_focus_elsewhere_is_kept() {
        const root = createTemporaryObject(selectComponent, testCase)
        const select = root.select
        mouseClick(trigger(select))
        tryCompare(select, "menuOpen", true)
        // A press on another control closes the menu and keeps focus there.
        mouseClick(root.other)
        tryCompare(select, "menuOpen", false)
        tryVerify(() => root.other.activeFocus || !trigger(select).activeFocus)
        verify(!trigger(select).activeFocus)
    }

    function test_unavailable_value_and_empty_list() {
        const root = createTemporaryObject(selectComponent, testCase)
        const select = root.select
        select.value = "unplugged"
        compare(select.shownText, "Opção indisponível")
        compare(trigger(select).Accessible.name, "Saída: Opção indisponível")
        // Choosing still works as usual.
        trigger(select).forceActiveFocus()
        keyClick(Qt.Key_Down)
        tryCompare(select, "menuOpen", true)
        keyClick(Qt.Key_Return)
        compare(root.chosen, ["default"])

        tryCompare(select, "menuOpen", false)
        select.options = []
        verify(!trigger(select).enabled)
        compare(select.shownText, "Opção indisponível")
        mouseClick(trigger(select))
        keyClick(Qt.Key_Down)
        wait(0)
        verify(!select.menuOpen)
    }

    function test_escape_in_menu_inside_modal_keeps_dialog() {
        const root = createTemporaryObject(modalComponent, testCase)
        tryCompare(root.modal, "shown", true)
        trigger(root.select).forceActiveFocus()
        keyClick(Qt.Key_Down)
        tryCompare(root.select, "menuOpen", true)
        keyClick(Qt.Key_Escape)
        tryCompare(root.select, "menuOpen", false)
        compare(root.closes, 0)
        tryVerify(() => trigger(root.select).activeFocus)
        keyClick(Qt.Key_Escape)
        compare(root.closes, 1)
    }
}
