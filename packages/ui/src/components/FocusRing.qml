import QtQuick
import Veskar.Ui

// Keyboard focus on a control: a 2 px ring of --ring set off by 2 px of --background. Placed
// inside the control's background; `controlRadius` is the control's own corner radius.
Rectangle {
    id: ring
    objectName: "focusRing"
    property real controlRadius: 16
    anchors.fill: parent
    anchors.margins: -4
    radius: controlRadius + 4
    color: "transparent"
    border.width: 2
    border.color: Theme.ring

    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: Math.max(0, ring.radius - 2)
        color: "transparent"
        border.width: 2
        border.color: Theme.background
    }
}
