import QtQuick
import Veskar.Ui

// The signed-in window's background: --background with a --primary glow at the left edge and a
// violet one low on the bottom edge.
Rectangle {
    color: Theme.background

    RadialGlow {
        anchors.fill: parent
        atX: 0
        atY: 0.15
        fadeAt: 0.40
        color: Theme.alpha(Theme.primary, 0.18)
    }
    RadialGlow {
        anchors.fill: parent
        atX: 0.12
        atY: 1
        fadeAt: 0.38
        color: Qt.rgba(0x88 / 255, 0x52 / 255, 0xE0 / 255, 0.12)
    }
}
