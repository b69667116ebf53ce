import QtQuick
import Veskar.Ui

// The `settings-group` style: an upper-case caption over a rounded box of settings rows.
// The group takes the width its parent gives it; rows fill that width.
Item {
    id: group

    property string title
    default property alias rows: box.data

    implicitWidth: Math.max(320, caption.implicitWidth)
    implicitHeight: frame.y + frame.height

    Text {
        id: caption
        visible: group.title.length > 0
        width: parent.width
        text: group.title.toUpperCase()
        font.family: Theme.fontFamily
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 1.1
        color: Theme.mutedForeground
        elide: Text.ElideRight
        textFormat: Text.PlainText
        Accessible.role: Accessible.Heading
        // Read as written, not in the capitals it is drawn in.
        Accessible.name: group.title
    }

    // Soft shadow below the box.
    Rectangle {
        x: frame.x
        y: frame.y + 4
        width: frame.width
        height: frame.height
        radius: frame.radius
        color: Qt.rgba(0, 0, 0, Theme.isLight ? 0.04 : 0.12)
    }

    Rectangle {
        id: frame
        y: caption.visible ? caption.implicitHeight + 8 : 0
        width: group.width
        height: box.implicitHeight
        radius: 20
        color: Theme.isLight ? Qt.rgba(1, 1, 1, 0.75) : Qt.rgba(1, 1, 1, 0.035)
        border.width: 1
        border.color: Theme.isLight ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(1, 1, 1, 0.075)

        Column {
            id: box
            width: parent.width
        }
    }
}
