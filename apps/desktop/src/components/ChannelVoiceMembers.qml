import QtQuick
import Veskar.Ui
import Veskar.App

// The people in a voice channel, under its row: avatar, styled name, microphone state and the
// "Tela" tag while sharing. Each opens the person's profile card; a right click opens the
// per-person actions.
Column {
    id: root

    property var channel
    // Asks the sidebar to show a person's profile card beside `anchor` (window coordinates).
    signal openProfile(var user, rect anchor)

    leftPadding: 28
    spacing: 2
    visible: members.entries.length > 0
    Accessible.role: Accessible.List
    Accessible.name: "Pessoas em " + (channel && channel.name ? channel.name : "")

    ChannelVoiceMembersController {
        id: members
        channel: root.channel
    }

    Repeater {
        model: members.entries
        delegate: UserActions {
            id: wrapper
            required property var modelData
            width: root.width - root.leftPadding
            user: modelData.user
            onProfile: person.showProfile()

            Pressable {
                id: person
                readonly property var modelData: wrapper.modelData
                function showProfile() {
                    const p = person.mapToItem(null, 0, 0)
                    root.openProfile(modelData.user, Qt.rect(p.x, p.y, person.width, person.height))
                }
                width: wrapper.width
                height: 30
                Accessible.role: Accessible.Button
                Accessible.name: People.shownName(modelData.user, "Usuário")
                onClicked: showProfile()
                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: person.hovered || person.visualFocus ? Theme.alpha(Theme.foreground, 0.05)
                                                                : "transparent"
                    FocusRing { visible: person.visualFocus; controlRadius: 10 }
                }
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 6
                    spacing: 8
                    width: parent.width - 12

                    UserAvatar {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 24
                        diameterOverride: 24
                        name: People.shownName(person.modelData.user, "Usuário")
                        src: person.modelData.user.avatar || ""
                    }
                    ProfileName {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 24 - 16 - (tag.visible ? tag.width + 8 : 0) - 24
                        user: person.modelData.user
                        pixelSize: 13
                        weight: Font.Medium
                        singleLine: true
                    }
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: person.modelData.muted ? "micOff" : "mic"
                        size: 14
                        color: person.modelData.muted ? "#FB7185" : Theme.mutedForeground
                    }
                    Rectangle {
                        id: tag
                        anchors.verticalCenter: parent.verticalCenter
                        visible: person.modelData.sharing
                        width: tagText.implicitWidth + 10
                        height: 18
                        radius: 9
                        color: Theme.alpha(Theme.primary, 0.15)
                        Text {
                            id: tagText
                            anchors.centerIn: parent
                            text: "Tela"
                            color: Theme.primary
                            font.family: Theme.fontFamily
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            textFormat: Text.PlainText
                        }
                    }
                }
            }
        }
    }
}
