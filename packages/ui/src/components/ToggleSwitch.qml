import QtQuick
import QtQuick.Templates as T
import Veskar.Ui

// The `toggle` style: a 48 × 28 pill with a white knob; the accent colour when on.
T.Switch {
    id: control

    implicitWidth: 48
    implicitHeight: 28
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.5

    indicator: Rectangle {
        width: 48
        height: 28
        radius: 14
        color: control.checked ? Theme.primary : Qt.rgba(71 / 255, 85 / 255, 105 / 255, 1)
        Behavior on color {
            ColorAnimation { duration: Theme.duration(150) }
        }

        FocusRing {
            visible: control.visualFocus
            controlRadius: 14
        }

        Rectangle {
            x: control.checked ? 23 : 3
            y: 3
            width: 22
            height: 22
            radius: 11
            color: "#FFFFFF"
            Behavior on x {
                NumberAnimation {
                    duration: Theme.duration(150)
                    easing.type: Easing.OutCubic
                }
            }
        }
    }

    contentItem: Item {}
}
