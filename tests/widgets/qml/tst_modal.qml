import QtQuick
import QtTest
import Veskar.Ui
import Veskar.App

TestCase {
    id: testCase
    name: "Modal"
    when: windowShown
    visible: true
    width: 800
    height: 600

    Component {
        id: dialogComponent
        Item {
            id: host
            anchors.fill: parent
            property alias opener: opener
            property alias modal: modal
            property alias field: field
            property int closes: 0
            Button {
                id: opener
                x: 10
                y: 10
                text: "Abrir"
                onClicked: modal.open = true
            }
            Button {
                id: behind
                objectName: "behind"
                property int clicks: 0
                x: 10
                y: 300
                text: "Atrás"
                onClicked: clicks++
            }
            Modal {
                id: modal
                title: "Editar perfil"
                description: "Como os outros veem você."
                onClose: {
                    host.closes++
                    open = false
                }
                FieldInput {
                    id: field
                    x: 24
                    width: 200
                }
            }
        }
    }

    Component {
        id: confirmComponent
        Item {
            anchors.fill: parent
            property alias confirm: confirm
            property int closes: 0
            property int confirms: 0
            ConfirmAction {
                id: confirm
                title: "Excluir canal"
                description: "O canal será apagado."
                actionLabel: "Excluir"
                onClose: closes++
                onConfirm: confirms++
            }
        }
    }

    function test_focus_moves_in_and_returns() {
        const host = createTemporaryObject(dialogComponent, testCase)
        host.opener.forceActiveFocus()
        keyClick(Qt.Key_Space)
        tryCompare(host.modal, "shown", true)
        const card = findChild(host.modal.card, "modalCard") || host.modal.card
        tryVerify(() => {
            const f = card.Window.activeFocusItem
            let o = f
            while (o && o !== card) o = o.parent
            return o === card
        }, 2000, "focus inside the card")

        // Tab stays inside the card.
        for (let i = 0; i < 4; ++i) {
            keyClick(Qt.Key_Tab)
            let o = card.Window.activeFocusItem
            while (o && o !== card) o = o.parent
            verify(o === card, "tab " + i + " left the card")
        }

        keyClick(Qt.Key_Escape)
        compare(host.closes, 1)
        tryCompare(host.modal, "shown", false)
        tryVerify(() => host.opener.activeFocus, 2000, "focus back on the opener")
    }

    function test_backdrop_and_close_button_ask_to_close() {
        const host = createTemporaryObject(dialogComponent, testCase)
        host.modal.open = true
        tryCompare(host.modal, "shown", true)
        // Content behind takes no input.
        const behind = findChild(host, "behind")
        mouseClick(testCase, 40, 320)
        compare(behind.clicks, 0)
        compare(host.closes, 1)

        host.modal.open = true
        tryCompare(host.modal, "shown", true)
        tryVerify(() => host.modal.card.height > 100)
        // A press inside the card does not close.
        mouseClick(host.modal.card, 10, host.modal.card.height - 10)
        compare(host.closes, 1)
        const closeButton = findChild(host.modal.card, "modalClose")
        compare(closeButton.Accessible.name, "Fechar")
        mouseClick(closeButton)
        compare(host.closes, 2)
    }

    function test_busy_confirmation_ignores_every_close_request() {
        const root = createTemporaryObject(confirmComponent, testCase)
        const confirm = root.confirm
        tryCompare(confirm, "shown", true)
        const action = findChild(confirm.card, "confirmAction")
        const cancel = findChild(confirm.card, "confirmCancel")
        compare(action.text, "Excluir")

        confirm.busy = true
        compare(action.text, "Aguarde…")
        verify(!action.enabled)
        verify(!cancel.enabled)
        keyClick(Qt.Key_Escape)
        mouseClick(testCase, 5, 5)
        mouseClick(findChild(confirm.card, "modalClose"))
        mouseClick(action)
        compare(root.closes, 0)
        compare(root.confirms, 0)
        verify(confirm.shown)

        // A failure clears busy and shows the error above the buttons.
        confirm.busy = false
        confirm.error = "Sem permissão"
        const error = findChild(confirm.card, "confirmError")
        verify(error.visible)
        // The error pushes the buttons down; click them where they are now.
        waitForItemPolished(action.parent.parent)
        compare(error.text, "Sem permissão")
        mouseClick(action)
        compare(root.confirms, 1)
        keyClick(Qt.Key_Escape)
        compare(root.closes, 1)
        mouseClick(cancel)
        compare(root.closes, 2)
    }
}
