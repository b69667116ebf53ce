import QtQuick
import Qt5Compat.GraphicalEffects as GE
import Veskar.Ui

// The area behind the sign-in card: --background with a cyan glow near the top left and an
// indigo glow near the bottom right. The glows are ellipses sized the way a CSS
// `radial-gradient(at x y, colour, transparent stop)` sizes them (farthest corner, with the
// aspect ratio of the closest sides), so they keep their look at every window size.
Rectangle {
    id: root
    objectName: "authBackground"
    color: Theme.background

    component Glow: GE.RadialGradient {
        id: glow
        // Centre as a fraction of the area, the colour, and where it has faded out (a fraction
        // of the gradient's reach).
        property real fx: 0.5
        property real fy: 0.5
        property color tint: "transparent"
        property real reach: 0.3

        readonly property real cx: fx * width
        readonly property real cy: fy * height
        readonly property real sideRatio: {
            const sx = Math.min(cx, width - cx)
            const sy = Math.min(cy, height - cy)
            return sy > 0 && sx > 0 ? sx / sy : 1
        }
        readonly property real fullRy: {
            const farX = Math.max(cx, width - cx)
            const farY = Math.max(cy, height - cy)
            return Math.sqrt(Math.pow(farX / sideRatio, 2) + farY * farY)
        }

        anchors.fill: parent
        cached: true
        horizontalOffset: cx - width / 2
        verticalOffset: cy - height / 2
        horizontalRadius: Math.max(1, fullRy * sideRatio * reach)
        verticalRadius: Math.max(1, fullRy * reach)
        gradient: Gradient {
            GradientStop { position: 0.0; color: glow.tint }
            GradientStop { position: 1.0; color: Qt.rgba(glow.tint.r, glow.tint.g, glow.tint.b, 0) }
        }
    }

    Glow {
        fx: 0.15
        fy: 0.20
        tint: Qt.rgba(6 / 255, 182 / 255, 212 / 255, 0.13)
        reach: 0.30
    }

    Glow {
        fx: 0.80
        fy: 0.80
        tint: Qt.rgba(79 / 255, 70 / 255, 229 / 255, 0.12)
        reach: 0.32
    }
}
