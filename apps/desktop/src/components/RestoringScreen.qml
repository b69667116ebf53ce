import QtQuick
import QtQuick.Shapes
import Veskar.Ui

// Shown alone while a stored session is confirmed with the server.
Rectangle {
    id: screen
    objectName: "restoringScreen"
    color: Theme.background

    Row {
        anchors.centerIn: parent
        spacing: 12

        Item {
            id: ring
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter

            Shape {
                anchors.fill: parent
                layer.enabled: true
                layer.samples: 4
                ShapePath {
                    strokeColor: Theme.primary
                    strokeWidth: 2
                    fillColor: "transparent"
                    capStyle: ShapePath.FlatCap
                    // Three quarters of the ring; the top quarter stays open.
                    PathAngleArc {
                        centerX: 10
                        centerY: 10
                        radiusX: 9
                        radiusY: 9
                        startAngle: -45
                        sweepAngle: 270
                    }
                }
            }

            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: screen.visible
            }
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Reconectando à comunidade…"
            color: Theme.mutedForeground
            font.family: Theme.fontFamily
            font.pixelSize: 14
            textFormat: Text.PlainText
        }
    }
}
