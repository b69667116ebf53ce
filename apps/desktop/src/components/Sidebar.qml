import QtQuick
import QtQuick.Templates as T
import Veskar.Ui
import Veskar.App

// The chat screen's left column: the community header, the channel search, the channels by
// category (voice rooms with the people in them), the voice dock of the running call and the
// user's own strip with the status picker, settings and sign-out. It hosts the own profile card
// and the places of the dialogs it opens.
Item {
    id: sidebar
    objectName: "sidebar"

    // What the panels blur through.
    property Item backdrop: null
    // On narrow windows the sidebar is a drawer with a close button of its own.
    property bool narrow: false
    // The search field takes the focus on Ctrl+K only while it is on screen.
    property bool shown: true
    // The dialogs this column opens, supplied by the screens that own them.
    property Component settingsDialog: null
    property Component createChannelDialog: null
    property Component channelSettingsDialog: null
    property Component voiceDock: null
    readonly property alias controller: controller

    signal reload()
    signal closeDrawer()
    // A person's profile card, to be shown by the chat screen.
    signal openProfile(var user, rect anchor)

    function focusSearch() {
        search.forceActiveFocus(Qt.ShortcutFocusReason)
    }

    SidebarController {
        id: controller
        onChannelSelected: sidebar.closeDrawer()
    }

    // A dialog or menu shown anywhere in the window keeps the shortcuts quiet.
    function dialogShown() {
        const overlay = T.Overlay.overlay
        if (!overlay)
            return false
        for (let i = 0; i < overlay.children.length; ++i)
            if (overlay.children[i].visible)
                return true
        return false
    }

    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.WindowShortcut
        onActivated: if (!sidebar.dialogShown()) controller.settingsOpen = true
    }
    Shortcut {
        sequences: ["Ctrl+K", "Meta+K"]
        context: Qt.WindowShortcut
        onActivated: {
            if (sidebar.dialogShown() || controller.settingsOpen || controller.createChannelOpen
                    || controller.ownProfileAnchor !== undefined || !sidebar.shown)
                return
            sidebar.focusSearch()
        }
    }
    Connections {
        target: Notices
        function onSettingsOpen() { controller.settingsOpen = true }
    }

    GlassPanel {
        id: navigation
        objectName: "navigationPanel"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: dockSlot.top
        anchors.bottomMargin: dockSlot.height > 0 ? 12 : 12
        backdrop: sidebar.backdrop

        Item {
            anchors.fill: parent
            anchors.margins: 12

            // Community header.
            Item {
                id: header
                width: parent.width
                height: 44

                Rectangle {
                    id: monogram
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36
                    height: 36
                    radius: 12
                    color: "#06B6D4"
                    Text {
                        anchors.centerIn: parent
                        text: "VK"
                        color: "#020617"
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        textFormat: Text.PlainText
                    }
                }
                Text {
                    anchors.left: monogram.right
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: "VESKAR"
                    color: Theme.foreground
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    IconButton {
                        id: adminButton
                        objectName: "adminButton"
                        visible: controller.mayAdminister
                        iconName: "shield"
                        text: "Administrar usuários"
                        onClicked: UiStore.openAdmin("")
                        HintToolTip { visible: adminButton.hovered; text: adminButton.text }
                    }
                    IconButton {
                        objectName: "closeDrawerButton"
                        visible: sidebar.narrow
                        iconName: "x"
                        text: "Fechar canais"
                        onClicked: sidebar.closeDrawer()
                    }
                }
            }

            // Search.
            Item {
                id: searchBox
                anchors.top: header.bottom
                anchors.topMargin: 10
                width: parent.width
                height: 40

                FieldInput {
                    id: search
                    objectName: "channelSearch"
                    anchors.fill: parent
                    placeholderText: "Buscar canal"
                    Accessible.name: "Buscar canal"
                    text: controller.search
                    onTextChanged: controller.search = text
                    input.leftPadding: 36
                    input.rightPadding: 44
                }
                Icon {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 16
                    color: Theme.mutedForeground
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: keyHint.implicitWidth + 10
                    height: 20
                    radius: 6
                    color: Theme.alpha(Theme.foreground, 0.06)
                    border.width: 1
                    border.color: Theme.alpha(Theme.border, 0.8)
                    Text {
                        id: keyHint
                        anchors.centerIn: parent
                        text: "⌃ K"
                        color: Theme.mutedForeground
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        textFormat: Text.PlainText
                        Accessible.ignored: true
                    }
                }
            }

            // The channels.
            ListView {
                id: list
                objectName: "channelList"
                anchors.top: searchBox.bottom
                anchors.topMargin: 12
                anchors.bottom: parent.bottom
                width: parent.width
                clip: true
                spacing: 2
                boundsBehavior: Flickable.StopAtBounds
                model: controller.rows
                Accessible.role: Accessible.Pane
                Accessible.name: "Canais"
                T.ScrollBar.vertical: ThinScrollBar {}

                header: Column {
                    width: list.width
                    spacing: 8
                    bottomPadding: controller.noMatch || controller.empty ? 8 : 0

                    Text {
                        width: parent.width
                        visible: controller.noMatch
                        text: "Nenhum canal encontrado."
                        color: Theme.mutedForeground
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StatusBar
                        Accessible.name: visible ? text : ""
                    }
                    Rectangle {
                        objectName: "noChannels"
                        width: parent.width
                        visible: controller.empty
                        height: visible ? emptyColumn.implicitHeight + 24 : 0
                        radius: Theme.radiusControl
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.border
                        Column {
                            id: emptyColumn
                            anchors.centerIn: parent
                            spacing: 10
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: "Nenhum canal ainda."
                                color: Theme.mutedForeground
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                                textFormat: Text.PlainText
                            }
                            Button {
                                anchors.horizontalCenter: parent.horizontalCenter
                                visible: controller.mayManageChannels
                                text: "Criar o primeiro"
                                onClicked: controller.createChannelOpen = true
                            }
                        }
                    }
                }

                delegate: Loader {
                    id: rowLoader
                    required property string kind
                    required property var category
                    required property var channel
                    required property bool collapsed
                    width: list.width
                    sourceComponent: kind === "category" ? categoryRow : channelRow
                }

                Component {
                    id: categoryRow
                    Item {
                        readonly property var category: parent ? parent.category : null
                        readonly property bool collapsed: parent ? parent.collapsed : false
                        width: list.width
                        height: 34

                        Pressable {
                            id: toggle
                            anchors.left: parent.left
                            anchors.right: add.visible ? add.left : parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            height: 30
                            Accessible.role: Accessible.Button
                            Accessible.name: parent.category ? parent.category.name : ""
                            Accessible.description: parent.collapsed ? "recolhida" : "expandida"
                            onClicked: controller.toggleCategory(parent.category.id)

                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                x: 4
                                spacing: 6
                                Icon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "chevron"
                                    size: 12
                                    color: Theme.mutedForeground
                                    rotation: toggle.parent.collapsed ? 0 : 90
                                    Behavior on rotation {
                                        NumberAnimation { duration: Theme.motionFast }
                                    }
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: toggle.parent.category ? toggle.parent.category.name : ""
                                    color: Theme.mutedForeground
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                    font.capitalization: Font.AllUppercase
                                    textFormat: Text.PlainText
                                }
                            }
                            FocusRing { visible: toggle.visualFocus; controlRadius: 8 }
                        }
                        IconButton {
                            id: add
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 28
                            height: 28
                            iconSize: 14
                            visible: controller.mayManageChannels
                            iconName: "plus"
                            text: "Criar canal em " + (parent.category ? parent.category.name : "")
                            onClicked: controller.createChannelOpen = true
                        }
                    }
                }

                Component {
                    id: channelRow
                    ChannelActions {
                        width: list.width
                        channel: parent ? parent.channel : null
                        current: channel && channel.id === ChatStore.currentChannelId
                        settingsDialog: sidebar.channelSettingsDialog
                        onSelect: controller.selectChannel(channel.id)
                        onOpenProfile: (user, anchor) => sidebar.openProfile(user, anchor)
                    }
                }
            }
        }
    }

    // The voice dock of the running call.
    Loader {
        id: dockSlot
        objectName: "voiceDockSlot"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: userDock.top
        anchors.bottomMargin: item ? 12 : 0
        height: item ? item.implicitHeight : 0
        sourceComponent: sidebar.voiceDock
    }

    // The user's own strip.
    GlassPanel {
        id: userDock
        objectName: "userDock"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: strip.implicitHeight + 24
        backdrop: sidebar.backdrop

        Column {
            id: strip
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8

            Item {
                width: parent.width
                height: 44

                Pressable {
                    id: identity
                    objectName: "ownProfileButton"
                    anchors.left: parent.left
                    anchors.right: buttons.left
                    anchors.rightMargin: 4
                    height: parent.height
                    Accessible.role: Accessible.Button
                    Accessible.name: "Ver meu perfil"
                    Accessible.description: "Abre um diálogo"
                    Accessible.checkable: true
                    Accessible.checked: controller.ownProfileAnchor !== undefined
                    onClicked: {
                        const p = identity.mapToItem(null, 0, 0)
                        controller.ownProfileAnchor = Qt.rect(p.x, p.y, identity.width,
                                                              identity.height)
                    }

                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: identity.hovered ? Theme.alpha(Theme.foreground, 0.05) : "transparent"
                        FocusRing { visible: identity.visualFocus; controlRadius: 12 }
                    }
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 2
                        spacing: 10
                        width: parent.width - 4
                        UserAvatar {
                            anchors.verticalCenter: parent.verticalCenter
                            size: "md"
                            name: People.shownName(SessionStore.user, "Você")
                            src: SessionStore.user && SessionStore.user.avatar
                                 ? SessionStore.user.avatar : ""
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 50
                            Text {
                                width: parent.width
                                text: People.shownName(SessionStore.user, "Você")
                                color: Theme.foreground
                                font.family: Theme.fontFamily
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                            }
                            Text {
                                text: "Ver perfil"
                                color: Theme.mutedForeground
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                                textFormat: Text.PlainText
                            }
                        }
                    }
                }
                Row {
                    id: buttons
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    IconButton {
                        objectName: "settingsButton"
                        iconName: "settings"
                        text: "Configurações"
                        onClicked: controller.settingsOpen = true
                    }
                    IconButton {
                        objectName: "signOutButton"
                        iconName: "logout"
                        text: "Sair"
                        onClicked: controller.signOut()
                    }
                }
            }

            SelectMenu {
                id: statusPicker
                objectName: "statusPicker"
                width: parent.width
                label: "Alterar presença"
                value: controller.status
                options: People.statusOptions()
                disabled: controller.presenceBusy
                optionGlyph: Component {
                    PresenceIcon {
                        status: modelData ? modelData.value : ""
                        size: 16
                        cutout: Theme.secondary
                    }
                }
                onValueChange: value => controller.changeStatus(value)
            }

            Text {
                objectName: "presenceHint"
                width: parent.width
                visible: text.length > 0
                text: controller.presenceHint
                color: Theme.mutedForeground
                font.family: Theme.fontFamily
                font.pixelSize: 12
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                Accessible.role: controller.presenceBusy ? Accessible.StatusBar : Accessible.StaticText
                Accessible.name: text
            }

            InlineError {
                objectName: "presenceError"
                width: parent.width
                text: controller.presenceError
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }
    }

    // The own profile card while its anchor is set.
    Loader {
        active: controller.ownProfileAnchor !== undefined
        sourceComponent: UserProfileCard {
            user: SessionStore.user
            anchor: controller.ownProfileAnchor
            onClose: controller.ownProfileAnchor = undefined
        }
    }

    // The places of the dialogs; a flag set while nobody supplies its dialog is let go again.
    Loader {
        active: controller.settingsOpen && sidebar.settingsDialog !== null
        sourceComponent: sidebar.settingsDialog
    }
    Loader {
        active: controller.createChannelOpen && sidebar.createChannelDialog !== null
        sourceComponent: sidebar.createChannelDialog
    }
    Loader {
        active: UiStore.adminOpen
        sourceComponent: AdminUsersModal {
            initialUserId: UiStore.adminUserId
            onClose: UiStore.closeAdmin()
        }
    }
    Connections {
        target: controller
        function onDialogsChanged() {
            if (controller.settingsOpen && sidebar.settingsDialog === null)
                controller.settingsOpen = false
            if (controller.createChannelOpen && sidebar.createChannelDialog === null)
                controller.createChannelOpen = false
        }
    }
}
