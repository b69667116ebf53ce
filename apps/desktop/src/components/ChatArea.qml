import QtQuick
import QtQuick.Templates as T
import Veskar.Ui
import Veskar.App

// The open text channel: its header, the latest messages (the view jumps to the end whenever
// the last message changes), the composer, and the profile card of a person picked in it.
Item {
    id: root
    objectName: "chatArea"

    property var channel
    // Narrower than 1024 px the header offers the channel drawer.
    property bool narrow: false
    readonly property alias controller: area

    signal openChannels()
    signal toggleMembers()

    ChatAreaController {
        id: area
        channel: root.channel
        // Once per pass of the event loop, however many messages arrived in it.
        onLastMessageIdChanged: Qt.callLater(list.positionViewAtEnd)
    }

    // The channel header.
    Item {
        id: header
        width: parent.width
        height: 56

        Row {
            id: headerStart
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Loader {
                active: root.narrow
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: IconButton {
                    objectName: "openChannelsButton"
                    iconName: "menu"
                    text: "Abrir canais"
                    onClicked: root.openChannels()
                }
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "hash"
                size: 20
                color: Theme.mutedForeground
            }
        }
        Row {
            anchors.left: headerStart.right
            anchors.leftMargin: 6
            anchors.right: headerEnd.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            clip: true

            Text {
                id: channelName
                objectName: "channelTitle"
                width: Math.min(implicitWidth, parent.width)
                anchors.verticalCenter: parent.verticalCenter
                text: area.channelName
                color: Theme.foreground
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Rectangle {
                visible: area.topic.length > 0
                width: 1
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.border
            }
            Text {
                visible: area.topic.length > 0
                width: Math.max(0, parent.width - channelName.width - 25)
                anchors.verticalCenter: parent.verticalCenter
                text: area.topic
                color: Theme.mutedForeground
                font.family: Theme.fontFamily
                font.pixelSize: 13
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
        }
        Row {
            id: headerEnd
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            IconButton { iconName: "bell"; text: "Notificações" }
            IconButton { iconName: "pin"; text: "Mensagens fixadas" }
            IconButton {
                objectName: "toggleMembersButton"
                iconName: "users"
                text: "Mostrar membros"
                onClicked: root.toggleMembers()
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.alpha(Theme.border, 0.7)
        }
    }

    ListView {
        id: list
        objectName: "messageList"
        anchors.top: header.bottom
        anchors.bottom: composer.top
        width: parent.width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        model: area.messages
        Accessible.role: Accessible.List
        Accessible.name: "Mensagens"
        T.ScrollBar.vertical: ThinScrollBar {}

        header: Column {
            width: list.width
            topPadding: 16

            InlineError {
                objectName: "loadError"
                x: 16
                width: parent.width - 32
                visible: area.loadError.length > 0
                text: area.loadError
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Loader {
                width: parent.width
                active: area.count === 0
                visible: active
                sourceComponent: Column {
                    objectName: "welcomeBlock"
                    padding: 16
                    spacing: 8

                    Rectangle {
                        width: 64
                        height: 64
                        radius: 32
                        color: Theme.secondary
                        Icon {
                            anchors.centerIn: parent
                            name: "hash"
                            size: 36
                            color: Theme.foreground
                        }
                    }
                    Text {
                        width: list.width - 32
                        text: "Bem-vindo a #" + area.channelName
                        color: Theme.foreground
                        font.family: Theme.fontFamily
                        font.pixelSize: 26
                        font.weight: Font.Bold
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        width: list.width - 32
                        text: "Este é o começo deste canal. Manda a primeira mensagem."
                        color: Theme.mutedForeground
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }
            }
        }

        delegate: MessageRow {
            required property var record
            required property bool grouped
            width: list.width
            message: record
            groupedWithPrevious: grouped
            row: area.rowFor(record.id)
            onOpenProfile: (user, anchor) => profile.show(user, anchor)
        }

        // The end the view jumps to.
        footer: Item {
            objectName: "endMarker"
            width: list.width
            height: 12
        }
    }

    MessageInput {
        id: composer
        objectName: "composer"
        anchors.bottom: parent.bottom
        width: parent.width
    }

    // The profile card of a person picked in a message.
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
