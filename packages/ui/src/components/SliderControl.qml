import QtQuick
import QtQuick.Templates as T
import Veskar.Ui

// The `range-row` slider: 230 px, a 6 px pill track, the filled part and thumb in the accent.
T.Slider {
    id: control

    implicitWidth: 230
    implicitHeight: 22
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.5

    background: Item {
        Rectangle {
            id: track
            anchors.verticalCenter: parent.verticalCenter
            x: 0
            width: parent.width
            height: 6
            radius: 3
            color: Qt.rgba(0, 0, 0, 0.25)

            Rectangle {
                width: control.visualPosition * parent.width
                height: parent.height
                radius: 3
                color: Theme.primary
            }
        }
    }

    handle: Rectangle {
        x: control.visualPosition * (control.availableWidth - width)
        y: (control.availableHeight - height) / 2
        width: 16
        height: 16
        radius: 8
        color: Theme.primary
        border.width: 2
        border.color: Qt.lighter(Theme.primary, 1.15)
        scale: control.pressed ? 1.1 : 1
        Behavior on scale {
            NumberAnimation { duration: Theme.motionFast }
        }
        FocusRing {
            visible: control.visualFocus
            controlRadius: 8
        }
    }
}
