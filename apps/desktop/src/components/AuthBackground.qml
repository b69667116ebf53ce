import QtQuick
import Veskar.Ui

// The area behind the sign-in card: --background with a cyan glow near the top left and an
// indigo glow near the bottom right.
Rectangle {
    id: root
    objectName: "authBackground"
    color: Theme.background

    RadialGlow {
        anchors.fill: parent
        atX: 0.15
        atY: 0.20
        fadeAt: 0.30
        color: Qt.rgba(6 / 255, 182 / 255, 212 / 255, 0.13)
    }

    RadialGlow {
        anchors.fill: parent
        atX: 0.80
        atY: 0.80
        fadeAt: 0.32
        color: Qt.rgba(79 / 255, 70 / 255, 229 / 255, 0.12)
    }
}
