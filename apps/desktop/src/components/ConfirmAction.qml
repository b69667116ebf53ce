import QtQuick
import QtQuick.Layouts
import Veskar.Ui
import Veskar.App

// The confirmation of a destructive or access-changing action. Always shown open: the caller
// creates it while a confirmation is pending, keeps `busy` during the operation, removes it on
// success, and on failure clears `busy` and passes `error`.
//
//     ConfirmAction {
//         title: "Excluir canal"
//         description: "O canal e as mensagens dele serão apagados."
//         actionLabel: "Excluir"
//         busy: controller.deleting
//         error: controller.deleteError
//         onConfirm: controller.deleteChannel()
//         onClose: confirmLoader.active = false
//     }
Modal {
    id: root

    property string actionLabel
    property bool busy: false
    property string error

    signal confirm()

    open: true
    wide: false

    ConfirmActionController {
        id: controller
        busy: root.busy
        actionLabel: root.actionLabel
        onConfirmRequested: root.confirm()
        onCloseRequested: root.close()
    }

    // Every close request of the frame passes the busy rule first.
    function requestClose() {
        controller.requestClose()
    }

    Item {
        width: parent.width
        implicitHeight: inner.implicitHeight + 24

        ColumnLayout {
            id: inner
            x: 24
            width: parent.width - 48
            spacing: 16

            InlineError {
                objectName: "confirmError"
                Layout.fillWidth: true
                text: root.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: root.error
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 12

                Button {
                    objectName: "confirmCancel"
                    variant: "secondary"
                    text: "Cancelar"
                    enabled: !root.busy
                    onClicked: controller.requestClose()
                }
                Button {
                    objectName: "confirmAction"
                    variant: "destructive"
                    text: controller.shownActionLabel
                    enabled: !root.busy
                    onClicked: controller.confirm()
                }
            }
        }
    }
}
