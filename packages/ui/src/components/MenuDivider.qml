import QtQuick
import Veskar.Ui

// A 1 px line between menu entries, 4 px above and below, 8 px in from the sides.
Item {
    implicitHeight: 9
    implicitWidth: 40
    Accessible.role: Accessible.Separator

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        x: 8
        width: parent.width - 16
        height: 1
        color: Theme.border
    }
}
