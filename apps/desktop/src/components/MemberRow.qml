import QtQuick
import Veskar.Ui
import Veskar.App

// One person of the members panel: avatar, styled name with a shield for staff, presence and
// custom status, over the person's profile accent. Pressing it opens their profile card.
Pressable {
    id: row

    property var user
    // The person's profile card is open beside this row.
    property bool cardOpen: false

    readonly property color accent: Theme.profileAccentColor(user && user.profileAccent
                                                             ? user.profileAccent : "")
    readonly property bool accented: accent.a > 0
    readonly property bool staff: !!user && !!user.role && user.role !== "member"

    implicitHeight: info.implicitHeight + 16
    Accessible.role: Accessible.Button
    Accessible.name: People.shownName(user, "Usuário")
    Accessible.description: "Abre um diálogo"
    // Qt Quick's accessibility has no "expanded" state: the open card is reported as checked.
    Accessible.checkable: true
    Accessible.checked: cardOpen

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: Theme.radiusControl
        color: row.cardOpen ? Theme.accentColor
                            : row.hovered ? Theme.alpha(Theme.foreground, 0.05) : "transparent"
        clip: true

        Loader {
            anchors.fill: parent
            active: row.accented
            sourceComponent: Item {
                LinearGradientFill {
                    anchors.fill: parent
                    radius: Theme.radiusControl
                    angle: 100
                    from: Theme.card
                    to: Theme.alpha(row.accent, 0.15)
                    opacity: row.cardOpen ? 0.6 : 1
                }
                RadialGlow {
                    anchors.fill: parent
                    color: Theme.alpha(row.accent, 0.52)
                    atX: 1.08
                    atY: 0.15
                    fadeAt: 0.63
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.rightMargin: 0
                    y: Theme.radiusControl / 2
                    width: 1
                    height: parent.height - Theme.radiusControl
                    color: Theme.alpha(row.accent, 0.4)
                }
                // The glow is square: the panel's own colour rounds its corners off again.
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -Theme.radiusControl
                    radius: 2 * Theme.radiusControl
                    color: "transparent"
                    border.width: Theme.radiusControl
                    border.color: Theme.members
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.radiusControl
            color: "transparent"
            border.width: row.cardOpen ? 1 : 0
            border.color: Theme.alpha(Theme.primary, 0.25)
        }
        FocusRing { visible: row.visualFocus; controlRadius: Theme.radiusControl }
    }

    UserAvatar {
        id: avatar
        x: 8
        y: 8
        width: 32
        height: 32
        diameterOverride: 32
        name: People.shownName(row.user, "Usuário")
        src: row.user && row.user.avatar ? row.user.avatar : ""
    }

    Column {
        id: info
        anchors.left: avatar.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 34
        y: 8
        spacing: 2

        Row {
            width: parent.width
            spacing: 4
            ProfileName {
                id: name
                width: Math.min(implicitWidth, parent.width - (shield.visible ? 18 : 0))
                user: row.user
                pixelSize: 14
                weight: Font.DemiBold
                singleLine: true
            }
            Icon {
                id: shield
                objectName: "staffShield"
                anchors.verticalCenter: name.verticalCenter
                visible: row.staff
                name: "shield"
                size: 13
                color: "#22D3EE"
                Accessible.ignored: true
            }
        }
        PresenceBadge {
            status: row.user && row.user.status ? row.user.status : ""
            pixelSize: 11
            glyphSize: 14
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: row.user && row.user.customStatus ? row.user.customStatus : ""
            color: Theme.mutedForeground
            font.family: Theme.fontFamily
            font.pixelSize: 12
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
    }
}
