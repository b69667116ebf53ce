import QtQuick
import Veskar.Ui
import Veskar.App

// The presence glyph followed by its label, on one line.
Row {
    id: badge

    property string status
    // One's own presence, shown to oneself: "offline" reads "Invisível".
    property bool self: false
    property color cutout: Theme.sidebar
    property int glyphSize: 16
    property int pixelSize: 12
    readonly property var presence: People.presence(status, self)

    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: presence.label

    PresenceIcon {
        anchors.verticalCenter: parent.verticalCenter
        status: badge.status
        size: badge.glyphSize
        cutout: badge.cutout
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: badge.presence.label
        font.family: Theme.fontFamily
        font.pixelSize: badge.pixelSize
        font.weight: Font.Medium
        color: Theme.foreground
        textFormat: Text.PlainText
    }
}
