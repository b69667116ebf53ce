import QtQuick
import Veskar.Ui
import Veskar.App

// One channel of the sidebar: its row (type icon, name, "Em call" while the call is here), the
// three-dots menu and the right-click menu with the same actions, the people of a voice room,
// the row's error, the channel settings and the delete confirmation. A list holds many rows, so
// every part that shows only now and then is made when it shows.
Column {
    id: root

    property var channel
    property bool current: false
    // The channel settings dialog, made with `channel` and `tab` while a tab is chosen.
    property Component settingsDialog: null

    signal select()
    signal openProfile(var user, rect anchor)

    spacing: 0

    ChannelActionsController {
        id: controller
        channel: root.channel
        onSelectRequested: root.select()
    }

    // The menu entries with what choosing each one does.
    readonly property var menuActions: controller.actions.map(entry => Object.assign({}, entry, {
        onSelect: () => controller.trigger(entry.id)
    }))

    ActionContextMenu {
        id: context
        objectName: "channelContext"
        width: parent.width
        height: row.height
        label: controller.menuLabel
        actions: root.menuActions
        onError: message => controller.showError(message)

        Pressable {
            id: row
            objectName: "channelRow"
            width: context.width
            height: 40
            Accessible.role: Accessible.Button
            Accessible.name: root.channel && root.channel.name ? root.channel.name : ""
            Accessible.description: root.current ? "Canal atual" : ""
            Accessible.selected: root.current
            onClicked: root.select()

            Rectangle {
                anchors.fill: parent
                radius: Theme.radiusControl
                color: root.current ? Theme.accentColor
                                    : row.hovered ? Theme.alpha(Theme.accentColor, 0.6) : "transparent"
                border.width: root.current ? 1 : 0
                border.color: Theme.alpha(Theme.primary, 0.25)
            }
            Loader {
                anchors.fill: parent
                active: row.visualFocus
                sourceComponent: FocusRing { controlRadius: Theme.radiusControl }
            }

            Icon {
                id: typeIcon
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                name: controller.icon
                size: 18
                color: root.current ? Theme.foreground : Theme.mutedForeground
            }
            Text {
                anchors.left: typeIcon.right
                anchors.leftMargin: 8
                anchors.right: callTag.left
                anchors.rightMargin: callTag.active ? 8 : 0
                anchors.verticalCenter: parent.verticalCenter
                text: root.channel && root.channel.name ? root.channel.name : ""
                color: root.current ? Theme.foreground : Theme.mutedForeground
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: root.current ? Font.DemiBold : Font.Medium
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            Loader {
                id: callTag
                anchors.right: more.left
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                width: active ? implicitWidth : 0
                active: controller.inCall
                sourceComponent: Rectangle {
                    implicitWidth: callText.implicitWidth + 12
                    height: 20
                    radius: 10
                    color: Qt.rgba(74 / 255, 222 / 255, 163 / 255, 0.15)
                    Text {
                        id: callText
                        anchors.centerIn: parent
                        text: "Em call"
                        color: Theme.isLight ? "#047857" : "#4ADEA3"
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        textFormat: Text.PlainText
                    }
                }
            }

            HoverHandler { id: rowHover }

            // The three-dots button, made while the row is under the pointer or holds the focus
            // (and while its menu is open).
            Loader {
                id: more
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                active: rowHover.hovered || row.activeFocus || (item && (item.activeFocus
                                                                         || item.menuOpen))
                sourceComponent: MoreActionsMenu {
                    objectName: "channelMore"
                    label: controller.menuLabel
                    actions: root.menuActions
                    onError: message => controller.showError(message)
                }
            }
        }
    }

    Loader {
        width: parent.width
        active: root.channel && root.channel.type !== "text"
        sourceComponent: ChannelVoiceMembers {
            width: root.width
            channel: root.channel
            onOpenProfile: (user, anchor) => root.openProfile(user, anchor)
        }
    }

    Loader {
        width: parent.width
        active: controller.error.length > 0 && !controller.confirmOpen
        sourceComponent: InlineError {
            width: root.width
            leftPadding: 10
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

    // The channel settings dialog, made with `dialogChannel` and `dialogTab` in reach; a tab
    // chosen while nobody supplies the dialog is let go again.
    Loader {
        readonly property var dialogChannel: root.channel
        readonly property string dialogTab: controller.settingsTab
        function closeDialog() { controller.settingsTab = "" }
        active: controller.settingsTab.length > 0 && root.settingsDialog !== null
        sourceComponent: root.settingsDialog
    }
    Connections {
        target: controller
        function onStateChanged() {
            if (controller.settingsTab.length > 0 && root.settingsDialog === null)
                controller.settingsTab = ""
        }
    }

    Loader {
        active: controller.confirmOpen
        sourceComponent: ConfirmAction {
            title: controller.deleteTitle
            description: "O canal e suas mensagens serão apagados permanentemente. Esta ação não pode ser desfeita."
            actionLabel: "Excluir canal"
            busy: controller.deleteBusy
            error: controller.error
            onConfirm: controller.deleteChannel()
            onClose: controller.closeConfirm()
        }
    }
}
