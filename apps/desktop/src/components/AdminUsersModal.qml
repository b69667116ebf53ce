import QtQuick
import QtQuick.Layouts
import Veskar.Ui
import Veskar.App

// The administrator's dialog for the people of the community: the searchable account list, the
// selected person's role and access, and the private invites. Shown open; the host removes it on
// `close()`, which is not asked for while a change runs.
//
//     AdminUsersModal {
//         initialUserId: UiStore.adminUserId
//         onClose: UiStore.closeAdmin()
//     }
Modal {
    id: root
    objectName: "adminUsersModal"

    property string initialUserId
    readonly property alias controller: controller

    open: true
    wide: true
    title: "Administração de usuários"
    description: "Pessoas, cargos e acesso à sua comunidade."

    function requestClose() {
        if (!controller.busy)
            root.close()
    }

    AdminUsersController {
        id: controller
        initialUserId: root.initialUserId
    }
    Component.onDestruction: controller.close()

    Item {
        width: parent.width
        implicitHeight: inner.implicitHeight + 24

        ColumnLayout {
            id: inner
            x: 24
            width: parent.width - 48
            spacing: 16

            InlineError {
                objectName: "adminRefused"
                Layout.fillWidth: true
                visible: !controller.allowed
                text: "Seu cargo não permite acessar este painel."
                font.pixelSize: 14
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            // Summary chips.
            Flow {
                Layout.fillWidth: true
                visible: controller.allowed
                spacing: 8

                Repeater {
                    model: [
                        { text: controller.memberChip },
                        { text: controller.adminChip },
                        { icon: "shield", text: " Alterações protegidas no servidor", accent: true }
                    ]
                    delegate: Rectangle {
                        required property var modelData
                        height: 28
                        width: chipRow.implicitWidth + 20
                        radius: 14
                        color: modelData.accent ? Theme.alpha(Theme.primary, 0.12)
                                                : Theme.alpha(Theme.foreground, 0.06)
                        border.width: 1
                        border.color: modelData.accent ? Theme.alpha(Theme.primary, 0.3)
                                                       : Theme.border
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.text.trim()
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 4
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: !!modelData.icon
                                name: modelData.icon || ""
                                size: 14
                                color: Theme.primary
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.text
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: modelData.accent ? Theme.primary : Theme.foreground
                                textFormat: Text.PlainText
                            }
                        }
                    }
                }
            }

            // Search.
            Item {
                Layout.fillWidth: true
                visible: controller.allowed
                implicitHeight: searchField.implicitHeight

                FieldInput {
                    id: searchField
                    objectName: "adminSearch"
                    anchors.fill: parent
                    input.leftPadding: 38
                    placeholderText: "Buscar por nome ou usuário"
                    text: controller.search
                    onTextEdited: controller.search = text
                    Accessible.name: "Buscar usuário"
                }
                Icon {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 16
                    color: Theme.mutedForeground
                }
            }

            Text {
                objectName: "adminLoading"
                visible: controller.allowed && controller.loading
                text: "Carregando usuários…"
                font.family: Theme.fontFamily
                font.pixelSize: 14
                color: Theme.mutedForeground
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            ColumnLayout {
                visible: controller.allowed && !controller.loading
                         && controller.loadError.length > 0
                spacing: 8
                InlineError {
                    objectName: "adminLoadError"
                    Layout.fillWidth: true
                    text: controller.loadError
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
                Button {
                    objectName: "adminRetry"
                    variant: "outline"
                    text: "Tentar novamente"
                    onClicked: controller.reload()
                }
            }

            // The list and the detail pane, side by side.
            RowLayout {
                id: columns
                Layout.fillWidth: true
                visible: controller.allowed && !controller.loading
                         && controller.loadError.length === 0
                spacing: 16

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    implicitHeight: Math.min(400, Math.max(list.contentHeight, 56)) + 16
                    radius: 20
                    color: Theme.alpha(Theme.foreground, 0.03)
                    border.width: 1
                    border.color: Theme.border

                    ListView {
                        id: list
                        objectName: "adminUserList"
                        anchors.fill: parent
                        anchors.margins: 8
                        clip: true
                        spacing: 2
                        boundsBehavior: Flickable.StopAtBounds
                        model: controller.rows
                        activeFocusOnTab: false
                        Accessible.role: Accessible.List
                        Accessible.name: "Usuários da comunidade"

                        delegate: Pressable {
                            id: row
                            objectName: "adminUserRow"
                            readonly property string userId: model.id
                            readonly property bool selected: userId === controller.selectedId

                            width: ListView.view.width - (scroll.width > 0 ? scroll.width + 2 : 0)
                            height: 56
                            Accessible.role: Accessible.Button
                            Accessible.name: model.name
                            Accessible.description: model.line
                            Accessible.pressed: selected
                            Accessible.selected: selected
                            onClicked: controller.select(userId)

                            Rectangle {
                                anchors.fill: parent
                                radius: 14
                                color: row.selected ? Theme.accentColor
                                                    : row.hovered ? Theme.alpha(Theme.accentColor, 0.5)
                                                                  : "transparent"
                                border.width: row.selected ? 1 : 0
                                border.color: Theme.alpha(Theme.primary, 0.3)
                            }
                            Loader {
                                anchors.fill: parent
                                active: row.visualFocus
                                sourceComponent: FocusRing { controlRadius: 14 }
                            }
                            UserAvatar {
                                id: rowAvatar
                                x: 8
                                anchors.verticalCenter: parent.verticalCenter
                                size: "sm"
                                name: model.name
                                src: model.avatar
                                status: model.status
                                ring: row.selected ? Theme.accentColor : Theme.background
                            }
                            Column {
                                anchors.left: rowAvatar.right
                                anchors.leftMargin: 10
                                anchors.right: parent.right
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 2
                                Text {
                                    width: parent.width
                                    text: model.name
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                    color: Theme.foreground
                                    elide: Text.ElideRight
                                    textFormat: Text.PlainText
                                }
                                Text {
                                    width: parent.width
                                    text: model.line
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 12
                                    color: Theme.mutedForeground
                                    elide: Text.ElideRight
                                    textFormat: Text.PlainText
                                }
                            }
                        }

                        Text {
                            objectName: "adminNoMatch"
                            anchors.centerIn: parent
                            visible: list.count === 0
                            text: "Nenhum usuário encontrado."
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            color: Theme.mutedForeground
                            textFormat: Text.PlainText
                        }
                    }
                    ViewScrollBar {
                        id: scroll
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        anchors.margins: 6
                        flickable: list
                    }
                }

                // The detail pane.
                Rectangle {
                    objectName: "adminDetail"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    implicitHeight: (controller.hasSelection ? detail.implicitHeight
                                                             : empty.implicitHeight) + 40
                    radius: 20
                    color: Theme.alpha(Theme.foreground, 0.03)
                    border.width: 1
                    border.color: Theme.border

                    Column {
                        id: empty
                        visible: !controller.hasSelection
                        anchors.centerIn: parent
                        width: parent.width - 40
                        spacing: 10
                        Icon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: "users"
                            size: 28
                            color: Theme.mutedForeground
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: "Selecione uma pessoa para gerenciar seu cargo."
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            color: Theme.mutedForeground
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                        }
                    }

                    ColumnLayout {
                        id: detail
                        visible: controller.hasSelection
                        x: 20
                        y: 20
                        width: parent.width - 40
                        spacing: 12

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 14
                            UserAvatar {
                                size: "lg"
                                name: controller.selectedName
                                src: controller.selectedUser.avatar || ""
                                ring: Theme.background
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                Text {
                                    objectName: "adminDetailName"
                                    Layout.fillWidth: true
                                    text: controller.selectedName
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 18
                                    font.weight: Font.DemiBold
                                    color: Theme.foreground
                                    elide: Text.ElideRight
                                    textFormat: Text.PlainText
                                    Accessible.role: Accessible.Heading
                                    Accessible.name: text
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: "@" + (controller.selectedUser.username || "")
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 13
                                    color: Theme.mutedForeground
                                    elide: Text.ElideRight
                                    textFormat: Text.PlainText
                                }
                                PresenceBadge {
                                    status: controller.selectedUser.status || ""
                                    cutout: Theme.background
                                }
                            }
                        }

                        Text {
                            objectName: "adminMemberSince"
                            visible: text.length > 0
                            text: controller.memberSince
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            color: Theme.mutedForeground
                            textFormat: Text.PlainText
                        }
                        InlineError {
                            objectName: "adminBlocked"
                            Layout.fillWidth: true
                            text: controller.selectedBlocked ? "Acesso bloqueado" : ""
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Button {
                            objectName: "adminBlockButton"
                            Layout.fillWidth: true
                            visible: controller.blockOffered
                            variant: controller.selectedBlocked ? "outline" : "destructive"
                            text: controller.blockButtonLabel
                            enabled: !controller.busy
                            onClicked: controller.requestBlock()
                        }

                        Text {
                            Layout.topMargin: 4
                            text: "Cargo na comunidade"
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: Theme.foreground
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        SelectMenu {
                            objectName: "adminRoleMenu"
                            Layout.fillWidth: true
                            label: "Cargo do usuário"
                            options: controller.roleOptions
                            value: controller.selectedRole
                            disabled: controller.roleMenuDisabled
                            onValueChange: value => controller.chooseRole(value)
                        }
                        Text {
                            Layout.fillWidth: true
                            text: controller.roleHint
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            color: Theme.mutedForeground
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                        }
                    }
                }
            }

            Loader {
                objectName: "invitesSlot"
                Layout.fillWidth: true
                active: controller.allowed
                sourceComponent: InvitesPanel {}
            }

            Text {
                objectName: "adminFeedback"
                Layout.fillWidth: true
                visible: text.length > 0
                text: controller.feedback
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.primary
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                Accessible.role: Accessible.StatusBar
                Accessible.name: text
            }
        }
    }

    Loader {
        active: controller.roleConfirmOpen
        sourceComponent: ConfirmAction {
            objectName: "roleConfirm"
            title: "Alterar cargo?"
            description: controller.roleConfirmDescription
            actionLabel: "Confirmar alteração"
            busy: controller.busy
            error: controller.actionError
            onConfirm: controller.confirmRoleChange()
            onClose: controller.cancelRoleChange()
        }
    }
    Loader {
        active: controller.blockConfirmOpen
        sourceComponent: ConfirmAction {
            objectName: "blockConfirm"
            title: controller.blockConfirmTitle
            description: controller.blockConfirmDescription
            actionLabel: controller.blockConfirmAction
            busy: controller.busy
            error: controller.actionError
            onConfirm: controller.confirmBlock()
            onClose: controller.cancelBlock()
        }
    }
}
