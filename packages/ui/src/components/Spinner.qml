import QtQuick
import Veskar.Ui

// The busy spinner: a 20 px ring, a 2 px line of --primary with its top quarter open, one turn a
// second.
Item {
    id: spinner

    implicitWidth: 20
    implicitHeight: 20
    Accessible.role: Accessible.Animation
    Accessible.name: "Carregando"

    Canvas {
        anchors.fill: parent
        antialiasing: true
        property color stroke: Theme.primary
        onStrokeChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 2
            ctx.strokeStyle = stroke
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2 - 1, -Math.PI / 4, Math.PI * 5 / 4, false)
            ctx.stroke()
        }
    }

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        running: spinner.visible
    }
}
