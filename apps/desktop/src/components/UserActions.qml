import QtQuick
import QtQuick.Layouts
import Veskar.Ui
import Veskar.App

// Wraps what shows a person (a member row, a person under a voice room, a call tile) in their
// action menu: a right click or the context-menu key opens it, and with `more` a three-dots
// button at the content's top right offers the same list while `moreShown` holds. The error of
// the last action shows right under the content. The volume, move and confirmation dialogs are
// made while they show.
//
//     UserActions {
//         user: person
//         more: true
//         moreShown: row.hovered || row.activeFocus
//         onProfile: card.show()
//         MemberRow { ... }
//     }
Item {
    id: root

    property var user
    property bool more: false
    // Whether the three-dots button shows (it also stays while it holds the focus or its menu).
    property bool moreShown: false
    default property alias content: context.content
    readonly property alias controller: controller
    readonly property bool menuOpen: context.menuOpen
                                     || (moreLoader.item !== null && moreLoader.item.menuOpen)

    // "Ver perfil" was chosen.
    signal profile()

    onMoreShownChanged: if (more && moreShown) moreLoader.active = true
    Component.onCompleted: if (more && moreShown) moreLoader.active = true

    implicitWidth: context.implicitWidth
    implicitHeight: context.height + (errorLine.active ? errorLine.height : 0)

    UserActionsController {
        id: controller
        user: root.user
        appearance: Appearance
        onProfileRequested: root.profile()
    }

    // The menu entries with what choosing each one does.
    readonly property var menuActions: controller.actions.map(entry => Object.assign({}, entry, {
        onSelect: () => controller.trigger(entry.id)
    }))

    ActionContextMenu {
        id: context
        objectName: "personContext"
        width: parent.width
        height: implicitHeight
        label: controller.menuLabel
        actions: root.menuActions
        onError: message => controller.showError(message)
    }

    Loader {
        id: moreLoader
        anchors.right: context.right
        anchors.top: context.top
        anchors.rightMargin: 4
        anchors.topMargin: 4
        z: 1
        // Made the first time it is wanted, then only shown or hidden.
        active: false
        visible: root.moreShown || (item !== null && (item.activeFocus || item.menuOpen))
        sourceComponent: MoreActionsMenu {
            objectName: "personMore"
            implicitWidth: 28
            implicitHeight: 28
            label: controller.menuLabel
            actions: root.menuActions
            onError: message => controller.showError(message)
        }
    }

    Loader {
        id: errorLine
        y: context.height
        width: parent.width
        active: controller.error.length > 0
        sourceComponent: InlineError {
            objectName: "personError"
            width: root.width
            leftPadding: 10
            rightPadding: 10
            text: controller.error
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }

    // For screen readers only.
    Loader {
        active: controller.statusText.length > 0
        sourceComponent: Text {
            width: 0
            height: 0
            opacity: 0
            text: controller.statusText
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }
    }

    Loader {
        active: controller.dialog === "move"
        sourceComponent: Modal {
            objectName: "moveDialog"
            open: true
            title: "Mover participante"
            description: "A pessoa precisa estar em uma chamada. Ela entrará mutada no destino."
            onClose: controller.closeDialog()

            ColumnLayout {
                x: 24
                width: parent.width - 48
                spacing: 14

                SelectMenu {
                    objectName: "moveTarget"
                    Layout.fillWidth: true
                    label: "Canal de destino"
                    value: controller.moveChannelId
                    options: controller.moveOptions
                    disabled: controller.busy
                    onValueChange: value => controller.moveChannelId = value
                }
                InlineError {
                    objectName: "moveError"
                    Layout.fillWidth: true
                    text: controller.error
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
                Button {
                    objectName: "moveButton"
                    Layout.alignment: Qt.AlignRight
                    Layout.bottomMargin: 24
                    text: controller.busy ? "Movendo…" : "Mover para este canal"
                    enabled: controller.moveChannelId.length > 0 && !controller.busy
                    onClicked: controller.move()
                }
            }
        }
    }

    Loader {
        active: controller.dialog === "volume"
        sourceComponent: Modal {
            objectName: "volumeDialog"
            open: true
            title: "Áudio de " + controller.personName
            description: "Esta preferência afeta apenas o que você ouve."
            onClose: controller.closeDialog()

            ColumnLayout {
                x: 24
                width: parent.width - 48
                spacing: 12

                Text {
                    objectName: "volumeLabel"
                    text: "Volume do usuário: " + controller.volume + "%"
                    color: Theme.foreground
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    textFormat: Text.PlainText
                }
                SliderControl {
                    objectName: "volumeSlider"
                    Layout.fillWidth: true
                    from: 0
                    to: 200
                    stepSize: 1
                    value: controller.volume
                    Accessible.name: "Volume do usuário"
                    onMoved: controller.setVolume(Math.round(value))
                }
                Button {
                    objectName: "volumeReset"
                    variant: "outline"
                    text: "Restaurar 100%"
                    onClicked: controller.setVolume(100)
                }
                Text {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 24
                    text: "0% silencia esta pessoa. Acima de 100% amplifica e pode distorcer. Multiplicado pelo volume de saída da chamada."
                    color: Theme.mutedForeground
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
        }
    }

    Loader {
        active: controller.dialog === "confirm"
        sourceComponent: ConfirmAction {
            objectName: "moderationConfirm"
            title: controller.confirmTitle
            description: controller.confirmDescription
            actionLabel: "Confirmar"
            busy: controller.busy
            error: controller.error
            onConfirm: controller.confirm()
            onClose: controller.closeDialog()
        }
    }
}
