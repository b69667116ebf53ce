import QtQuick
import Veskar.Ui

// The `settings-group` style: an upper-case caption over a rounded box of settings rows.
Column {
    id: group

    property string title
    default property alias rows: box.data

    spacing: 8

    Text {
        visible: group.title.length > 0
        text: group.title.toUpperCase()
        font.family: Theme.fontFamily
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 1.1
        color: Theme.mutedForeground
        textFormat: Text.PlainText
        Accessible.role: Accessible.Heading
    }

    Rectangle {
        width: group.width
        height: box.implicitHeight
        radius: 20
        color: Theme.isLight ? Qt.rgba(1, 1, 1, 0.75) : Qt.rgba(1, 1, 1, 0.035)
        border.width: 1
        border.color: Theme.isLight ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(1, 1, 1, 0.075)

        // Soft shadow below the box.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: -4
            radius: parent.radius
            color: Qt.rgba(0, 0, 0, Theme.isLight ? 0.04 : 0.12)
        }

        Column {
            id: box
            width: parent.width
        }
    }
}
