import QtQuick
import Veskar.Ui
import Veskar.App

// One person in a call: avatar, styled name, status line and microphone mark. A speaking person
// is ringed in green; a muted one is dimmed with a faint red edge. Pressing it opens the
// person's profile card beside the tile (not for a participant the community does not know).
Pressable {
    id: tile

    // A tile record of the call view: id, name, user, isLocal, microphoneEnabled, speaking,
    // status.
    property var entry
    // Smaller tiles while screens are shown.
    property bool compact: false
    property bool connected: false
    signal openProfile(rect anchor)

    readonly property bool microphoneOn: !!entry && entry.microphoneEnabled
    readonly property bool speaking: !!entry && entry.speaking && microphoneOn
    readonly property var person: entry && entry.user ? entry.user : null
    readonly property string green: "#34D399"
    readonly property string red: "#F43F5E"

    enabled: person !== null
    implicitHeight: Math.max(compact ? 112 : 160, body.implicitHeight + 28)
    Accessible.role: Accessible.Button
    Accessible.name: "Ver perfil de " + (entry ? entry.name : "")
    Accessible.description: "Abre um diálogo"
    Accessible.focusable: enabled
    Accessible.onPressAction: tile.click()
    onClicked: {
        const at = tile.mapToItem(null, 0, 0)
        openProfile(Qt.rect(at.x, at.y, tile.width, tile.height))
    }

    // The glow of a speaking person.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: 19
        color: "transparent"
        border.width: 3
        border.color: Theme.alpha(tile.green, 0.35)
        visible: tile.speaking
    }
    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 16
        color: tile.speaking ? Theme.alpha(tile.green, 0.1)
               : !tile.microphoneOn ? Theme.alpha(tile.red, 0.05)
               : tile.hovered && tile.enabled ? Theme.alpha(Theme.foreground, 0.07)
                                              : Theme.alpha(Theme.foreground, 0.04)
        border.width: 1
        border.color: tile.speaking ? tile.green
                      : !tile.microphoneOn ? Theme.alpha(tile.red, 0.3)
                                           : Theme.alpha(Theme.border, 0.8)
        FocusRing { visible: tile.visualFocus; controlRadius: 16 }
    }

    Column {
        id: body
        anchors.centerIn: parent
        width: parent.width - 24
        spacing: tile.compact ? 4 : 8

        UserAvatar {
            anchors.horizontalCenter: parent.horizontalCenter
            name: tile.entry ? tile.entry.name : ""
            src: tile.person && tile.person.avatarUrl ? tile.person.avatarUrl : ""
            size: "xl"
            diameterOverride: tile.compact ? 48 : 0
            opacity: tile.microphoneOn ? 1 : 0.66
            // Muted: the colours fade too, where shaders run.
            layer.enabled: !tile.microphoneOn && Theme.shaderEffects
                           && GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: ShaderEffect {
                property real saturation: 0.65
                fragmentShader: "qrc:/Veskar/Ui/shaders/saturation.frag.qsb"
            }
        }
        ProfileName {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, parent.width)
            user: tile.person ? tile.person : { displayName: tile.entry ? tile.entry.name : "" }
            pixelSize: tile.compact ? 13 : 15
            singleLine: true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, parent.width)
            text: tile.entry ? tile.entry.status : ""
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: tile.speaking ? tile.green : Theme.mutedForeground
            elide: Text.ElideRight
        }
        Rectangle {
            visible: tile.connected && !tile.microphoneOn
            anchors.horizontalCenter: parent.horizontalCenter
            width: mutedRow.implicitWidth + 14
            height: 20
            radius: 10
            color: Theme.alpha(tile.red, 0.15)
            Row {
                id: mutedRow
                anchors.centerIn: parent
                spacing: 4
                StrokeIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "micOff"
                    size: 11
                    color: "#FB7185"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Mudo"
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: "#FB7185"
                }
            }
        }
    }

    // The microphone mark in the corner.
    Rectangle {
        id: mark
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        width: 24
        height: 24
        radius: 12
        color: tile.microphoneOn ? Theme.alpha(tile.green, 0.18) : Theme.alpha(tile.red, 0.18)
        StrokeIcon {
            anchors.centerIn: parent
            name: tile.microphoneOn ? "mic" : "micOff"
            size: 12
            color: tile.microphoneOn ? tile.green : "#FB7185"
        }
        HoverHandler { id: markHover }
        HintToolTip {
            visible: markHover.hovered
            text: tile.microphoneOn ? "Microfone ativo" : "Microfone desativado"
        }
    }
}
