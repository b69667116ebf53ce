import QtQuick
import Veskar.Ui

// The VESKAR mark: a cyan tile with "VK", glowing softly. Its colours are fixed.
Item {
    id: mark
    implicitWidth: 48
    implicitHeight: 48
    Accessible.role: Accessible.Graphic
    Accessible.name: "VESKAR"

    SoftShadow {
        anchors.fill: tile
        radius: tile.radius
        blur: 28
        spread: 2
        color: Qt.rgba(6 / 255, 182 / 255, 212 / 255, 0.35)
    }

    Rectangle {
        id: tile
        anchors.fill: parent
        radius: 16
        color: "#06B6D4"

        Text {
            anchors.centerIn: parent
            text: "VK"
            color: "#020617"
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
            textFormat: Text.PlainText
        }
    }
}
