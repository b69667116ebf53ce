import QtQuick
import QtTest
import Veskar.Ui
import Veskar.App

TestCase {
    id: testCase
    name: "ActionMenus"
    when: windowShown
    visible: true
    width: 800
    height: 600

    Component {
        id: rowComponent
        Item {
            id: host
            anchors.fill: parent
            property alias context: context
            property alias more: more
            property alias row: row
            property alias modal: modal
            property var ran: []
            property var errors: []
            property var rejectLater
            readonly property var actions: [
                { id: "copy", label: "Copiar ID", icon: "copy",
                  onSelect: () => host.ran.push("copy") },
                { id: "mute", label: "Silenciar", icon: "speaker", disabled: true,
                  onSelect: () => host.ran.push("mute") },
                { id: "edit", label: "Editar", icon: "edit",
                  onSelect: () => { host.ran.push("edit"); modal.open = true } },
                { id: "later", label: "Mais tarde", icon: "bell",
                  onSelect: () => new Promise((resolve, reject) => { host.rejectLater = reject }) },
                { id: "delete", label: "Excluir", icon: "trash", danger: true, separator: true,
                  onSelect: () => { throw new Error("Sem permissão") } },
            ]

            ActionContextMenu {
                id: context
                x: 20
                y: 20
                width: 300
                height: 44
                label: "Ações do canal"
                actions: host.actions
                onError: message => host.errors.push(message)

                Button {
                    id: row
                    anchors.fill: parent
                    text: "# geral"
                }
            }

            MoreActionsMenu {
                id: more
                x: 340
                y: 26
                label: "Mais ações"
                actions: host.actions
                onError: message => host.errors.push(message)
            }

            Modal {
                id: modal
                title: "Editar canal"
                onClose: open = false
                FieldInput {
                    objectName: "modalField"
                    x: 24
                    width: 200
                    focus: true
                }
            }
        }
    }

    // A subject whose action opens an editor in place, outside any dialog.
    Component {
        id: inlineComponent
        Item {
            anchors.fill: parent
            property alias context: inlineContext
            property alias field: inlineField
            ActionContextMenu {
                id: inlineContext
                x: 20
                y: 20
                width: 300
                height: 44
                label: "Ações da mensagem"
                actions: [{ id: "edit", label: "Editar mensagem", icon: "edit",
                            onSelect: () => inlineField.forceActiveFocus() }]
                Button { anchors.fill: parent; text: "oi" }
            }
            FieldInput {
                id: inlineField
                y: 100
            }
        }
    }

    function test_action_that_focuses_an_editor_in_place_keeps_focus_there() {
        const host = createTemporaryObject(inlineComponent, testCase)
        host.context.openAt(40, 20)
        tryCompare(host.context, "menuOpen", true)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        tryCompare(host.context, "menuOpen", false)
        wait(50)
        verify(host.field.activeFocus)
    }

    function menuOf(item, name) {
        const m = findChild(item, name)
        verify(m, name)
        return m
    }

    // An entry row: rows live in the menu's frame, which is not a child object of the menu.
    function entryOf(item, menuName, id) {
        const menu = menuOf(item, menuName)
        // Entries take the pointer once the menu has finished opening.
        tryCompare(menu, "opened", true)
        const content = menu.contentItem
        // Rows are made when the list is first laid out, on the next frame.
        tryVerify(() => findChild(content, "action:" + id) !== null, 2000, id)
        return findChild(content, "action:" + id)
    }

    function test_context_menu_by_keyboard_and_focus_return_data() {
        return [
            { tag: "context-menu key", key: Qt.Key_Menu, modifiers: Qt.NoModifier },
            { tag: "Shift+F10", key: Qt.Key_F10, modifiers: Qt.ShiftModifier },
        ]
    }

    function test_context_menu_by_keyboard_and_focus_return(data) {
        const host = createTemporaryObject(rowComponent, testCase)
        host.row.forceActiveFocus()
        keyClick(data.key, data.modifiers)
        tryCompare(host.context, "menuOpen", true)
        const menu = menuOf(host.context, "contextMenu")
        // Opened as if right-clicked 16 px into the content.
        compare(menu.x, 16)
        compare(menu.y, 16)
        // The first entry is highlighted; the disabled one is passed over going down and up.
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Return)
        compare(host.ran, ["copy"])
        tryCompare(host.context, "menuOpen", false)
        tryVerify(() => host.row.activeFocus, 2000, "focus back on the row")
    }

    function test_disabled_context_menu_does_not_open() {
        const host = createTemporaryObject(rowComponent, testCase)
        host.context.disabled = true
        host.row.forceActiveFocus()
        keyClick(Qt.Key_Menu)
        mouseClick(host.row, 10, 10, Qt.RightButton)
        wait(0)
        verify(!host.context.menuOpen)
    }

    function test_right_click_opens_at_pointer_and_escape_closes_only_menu() {
        const host = createTemporaryObject(rowComponent, testCase)
        mouseClick(host.row, 100, 20, Qt.RightButton)
        tryCompare(host.context, "menuOpen", true)
        const menu = menuOf(host.context, "contextMenu")
        compare(menu.x, 100)
        keyClick(Qt.Key_Escape)
        tryCompare(host.context, "menuOpen", false)
        compare(host.ran, [])
    }

    function test_failures_reach_onError() {
        const host = createTemporaryObject(rowComponent, testCase)
        mouseClick(host.more)
        tryCompare(host.more, "menuOpen", true)
        const del = entryOf(host.more, "moreMenu", "delete")
        mouseClick(del)
        compare(host.errors, ["Sem permissão"])
        tryCompare(host.more, "menuOpen", false)
        tryVerify(() => host.more.activeFocus, 2000, "focus back on the three dots")

        // A failure after the menu has closed still reports, with the fixed text.
        mouseClick(host.more)
        tryCompare(host.more, "menuOpen", true)
        mouseClick(entryOf(host.more, "moreMenu", "later"))
        tryCompare(host.more, "menuOpen", false)
        host.rejectLater(new Error())
        tryCompare(host.errors, "length", 2)
        compare(host.errors[1], "Não foi possível concluir. Tente novamente.")
    }

    function test_disabled_entry_cannot_be_chosen() {
        const host = createTemporaryObject(rowComponent, testCase)
        mouseClick(host.more)
        tryCompare(host.more, "menuOpen", true)
        const entry = entryOf(host.more, "moreMenu", "mute")
        verify(!entry.enabled)
        mouseClick(entry)
        compare(host.ran, [])
    }

    function test_action_that_opens_dialog_keeps_focus_there() {
        const host = createTemporaryObject(rowComponent, testCase)
        host.row.forceActiveFocus()
        keyClick(Qt.Key_Menu)
        tryCompare(host.context, "menuOpen", true)
        keyClick(Qt.Key_End)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Return)
        compare(host.ran, ["edit"])
        tryCompare(host.modal, "shown", true)
        const field = findChild(host.modal.card, "modalField")
        tryVerify(() => field.activeFocus, 2000, "focus in the dialog")
        wait(50)
        verify(field.activeFocus)
        verify(!host.row.activeFocus)
    }

    function test_more_button_is_named() {
        const host = createTemporaryObject(rowComponent, testCase)
        compare(host.more.Accessible.name, "Mais ações")
        compare(host.more.width, 32)
    }
}
