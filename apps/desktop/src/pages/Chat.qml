import QtQuick
import QtQuick.Templates as T
import Veskar.Ui
import Veskar.App

// The screen a signed-in user works in: the sidebar, the open channel (its timeline, or its
// voice room) and the members panel, in one row under the title bar. Narrower than 1024 px the
// sidebar is a drawer; narrower than 1200 px the members panel floats over the right edge.
Item {
    id: page
    objectName: "chatPage"

    // The route's channel ("/channels/<id>"), empty for "/".
    property string channelId
    readonly property alias controller: chat
    // The regions that arrive with their own views; each gets the shown channel.
    property Component timeline: Component {
        ChatArea {
            channel: chat.currentChannel
            narrow: page.narrow
            onOpenChannels: chat.drawerOpen = true
            onToggleMembers: chat.toggleMembers()
        }
    }
    property Component voiceRoom: Component {
        VoiceRoom {
            channel: chat.currentChannel
            narrow: page.narrow
            onHungUp: chat.leaveVoiceRoom()
            onOpenChannels: chat.drawerOpen = true
        }
    }
    property Component membersPanel: Component {
        UserList { closePanel: () => chat.membersOpen = false }
    }

    readonly property bool narrow: width < 1024
    readonly property bool floatingMembers: width < 1200
    readonly property bool expanded: UiStore.callExpanded
    readonly property real gap: narrow ? 8 : 12
    readonly property real margin: expanded ? 0 : gap

    ChatController {
        id: chat
        routeChannelId: page.channelId
        windowHidden: {
            const w = page.Window.window
            return !!w && (w.visibility === Window.Minimized || w.visibility === Window.Hidden)
        }
    }

    Component.onCompleted: {
        // The stored preferences again, then the screen's own start.
        Appearance.applyPreferences(Appearance.loadPreferences())
        chat.open()
    }

    WindowBackground {
        id: background
        anchors.fill: parent
    }

    // Loading: a spinner alone.
    Loader {
        anchors.centerIn: parent
        active: chat.loading
        sourceComponent: Spinner { objectName: "chatLoading" }
    }

    // Error: the text and a retry.
    Column {
        objectName: "chatError"
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 48)
        spacing: 16
        visible: !chat.loading && chat.loadError.length > 0

        Text {
            width: parent.width
            text: chat.loadError
            color: Theme.foreground
            font.family: Theme.fontFamily
            font.pixelSize: 15
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        Button {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "retryButton"
            text: "Tentar novamente"
            onClicked: chat.reload()
        }
    }

    // Ready.
    Item {
        id: ready
        objectName: "chatReady"
        anchors.fill: parent
        visible: !chat.loading && chat.loadError.length === 0

        Sidebar {
            id: sidebar
            objectName: "chatSidebar"
            width: 264
            y: page.gap
            height: parent.height - 2 * page.gap
            x: page.narrow ? (chat.drawerOpen ? page.gap : -width - page.gap) : page.gap
            z: page.narrow ? 3 : 0
            visible: !page.expanded && (!page.narrow || chat.drawerOpen || slide.running)
            narrow: page.narrow
            shown: visible && (!page.narrow || chat.drawerOpen)
            backdrop: background
            onCloseDrawer: chat.drawerOpen = false
            onReload: chat.reload()
            onOpenProfile: (user, anchor) => profile.show(user, anchor)
            // The call stays in view and in reach while the user reads text channels.
            voiceDock: VoiceStore.channelId.length > 0 ? voiceDockComponent : null
            settingsDialog: Component {
                SettingsModal {
                    onClose: sidebar.controller.settingsOpen = false
                }
            }
            createChannelDialog: Component {
                CreateChannelModal {
                    open: true
                    categories: sidebar.controller.categories
                    onCreated: sidebar.reload()
                    onClose: sidebar.controller.createChannelOpen = false
                }
            }
            // Made by a channel row's loader, which holds the channel, the tab and the close.
            channelSettingsDialog: Component {
                ChannelSettingsModal {
                    channel: parent ? parent.dialogChannel : null
                    tab: parent ? parent.dialogTab : "general"
                    onChanged: Notices.raiseChannelsRefresh()
                    onClose: if (parent) parent.closeDialog()
                }
            }
            Behavior on x {
                enabled: page.narrow
                NumberAnimation { id: slide; duration: Theme.motionEnter; easing.type: Easing.OutCubic }
            }
        }

        Component {
            id: voiceDockComponent
            VoiceDock {
                backdrop: background
                onOpenRoom: sidebar.controller.openVoiceRoom()
                onOpenSettings: sidebar.controller.settingsOpen = true
            }
        }

        // Below 1024 px: the drawer's scrim.
        Rectangle {
            objectName: "drawerScrim"
            anchors.fill: parent
            z: 2
            visible: page.narrow && chat.drawerOpen && !page.expanded
            color: Qt.rgba(2 / 255, 6 / 255, 23 / 255, 0.6)
            Accessible.role: Accessible.Button
            Accessible.name: "Fechar canais"
            Accessible.onPressAction: chat.drawerOpen = false
            MouseArea {
                anchors.fill: parent
                onClicked: chat.drawerOpen = false
            }
        }

        // The open channel.
        Rectangle {
            id: main
            objectName: "mainArea"
            readonly property real leftEdge: page.expanded || page.narrow ? page.margin
                                                                      : sidebar.x + sidebar.width + page.gap
            readonly property real membersRoom: chat.membersOpen && !page.floatingMembers
                                                && !page.expanded ? 248 + page.gap : 0
            x: leftEdge
            y: page.margin
            width: parent.width - leftEdge - page.margin - membersRoom
            height: parent.height - 2 * page.margin
            radius: page.expanded ? 0 : Theme.radiusPanel
            color: Theme.alpha(Theme.background, 0.6)
            border.width: page.expanded ? 0 : 1
            border.color: Theme.alpha(Theme.border, 0.7)
            clip: true

            Loader {
                objectName: "timelineSlot"
                anchors.fill: parent
                active: chat.mainView === "text" && page.timeline !== null
                sourceComponent: page.timeline
                readonly property var channel: chat.currentChannel
            }
            Loader {
                id: voiceSlot
                objectName: "voiceRoomSlot"
                anchors.fill: parent
                active: chat.mainView === "voice" && page.voiceRoom !== null
                asynchronous: true
                sourceComponent: page.voiceRoom
                readonly property var channel: chat.currentChannel
            }
            Text {
                anchors.centerIn: parent
                visible: chat.mainView === "voice" && voiceSlot.status === Loader.Loading
                text: "Preparando áudio…"
                color: Theme.mutedForeground
                font.family: Theme.fontFamily
                font.pixelSize: 14
                textFormat: Text.PlainText
            }
            Text {
                objectName: "noChannelText"
                anchors.centerIn: parent
                visible: chat.mainView === "none"
                text: "Crie seu primeiro canal."
                color: Theme.mutedForeground
                font.family: Theme.fontFamily
                font.pixelSize: 15
                textFormat: Text.PlainText
            }
        }

        // The members panel's place: its surface, and the panel in it.
        Rectangle {
            objectName: "membersSlot"
            readonly property bool floating: page.floatingMembers
            z: floating ? 1 : 0
            width: 248
            x: parent.width - width - (floating ? 8 : page.margin)
            y: floating ? 8 : page.margin
            height: parent.height - (floating ? 16 : 2 * page.margin)
            visible: chat.membersOpen && !page.expanded
            radius: Theme.radiusPanel
            color: Theme.members
            border.width: 1
            border.color: Theme.alpha(Theme.border, 0.7)
            clip: true

            Loader {
                anchors.fill: parent
                active: parent.visible && page.membersPanel !== null
                sourceComponent: page.membersPanel
            }
        }

        // While the panel is hidden on a window under 1280 px: a button brings it back.
        IconButton {
            objectName: "showMembersButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            z: 1
            width: 44
            height: 44
            visible: !chat.membersOpen && page.width < 1280 && !page.expanded
            iconName: "users"
            text: "Mostrar membros"
            onClicked: chat.membersOpen = true
            background: Rectangle {
                radius: 22
                color: Theme.primary
                FocusRing { visible: parent.parent.visualFocus; controlRadius: 22 }
            }
        }
    }

    // The profile card of a person opened from the sidebar.
    Item {
        id: profile
        property var user
        property rect anchor
        function show(person, at) {
            user = person
            anchor = at
            card.active = true
        }
        Loader {
            id: card
            active: false
            sourceComponent: UserProfileCard {
                user: profile.user
                anchor: profile.anchor
                onClose: card.active = false
            }
        }
    }
}
