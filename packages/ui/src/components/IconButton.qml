import QtQuick
import QtQuick.Templates as T
import Veskar.Ui

// The `icon-button` style: a 36 px square holding one glyph. `text` is its accessible name
// (the glyph itself says nothing to assistive technology).
T.Button {
    id: control

    property string iconName
    property real iconSize: 18

    implicitWidth: 36
    implicitHeight: 36
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.4
    scale: down ? 0.96 : 1
    Behavior on scale {
        NumberAnimation { duration: Theme.motionFast }
    }

    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: Item {
        StrokeIcon {
            anchors.centerIn: parent
            name: control.iconName
            size: control.iconSize
            color: control.hovered || control.visualFocus ? Theme.foreground : Theme.mutedForeground
        }
    }

    background: Rectangle {
        radius: 12
        color: control.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
        Behavior on color {
            ColorAnimation { duration: Theme.motionFast }
        }
        FocusRing {
            visible: control.visualFocus
            controlRadius: 12
        }
    }
}
