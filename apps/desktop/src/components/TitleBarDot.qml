import QtQuick
import Veskar.Ui

// One window control of the title bar: a coloured dot whose glyph shows while the pointer is
// over the group of controls or the control has keyboard focus.
Pressable {
    id: control

    property color dotColor
    // "x", "minus" or "plus"
    property string glyph
    property bool groupHovered: false
    readonly property bool glyphShown: groupHovered || visualFocus

    implicitWidth: 28
    implicitHeight: 32
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: control.click()

    // The keyboard focus outline and the glyph are made while they show: most of the time neither
    // does, and the window's first frame comes sooner without them.
    Loader {
        anchors.fill: parent
        active: control.visualFocus
        sourceComponent: Rectangle {
            radius: 8
            color: Qt.rgba(1, 1, 1, 0.06)
            FocusRing {
                controlRadius: 8
            }
        }
    }

    Rectangle {
        id: dot
        anchors.centerIn: parent
        width: 13
        height: 13
        radius: 6.5
        color: control.dotColor
        opacity: control.down ? 0.8 : 1
    }

    Loader {
        anchors.centerIn: parent
        width: 10
        height: 10
        active: control.glyphShown
        sourceComponent: Item {
            objectName: "controlGlyph"

            StrokeIcon {
                anchors.fill: parent
                visible: control.glyph === "x"
                name: "x"
                size: 10
                color: "#151515"
                strokeWidth: 3
            }
            Rectangle {
                visible: control.glyph === "minus" || control.glyph === "plus"
                anchors.centerIn: parent
                width: 7
                height: 1.4
                radius: 0.7
                color: "#151515"
            }
            Rectangle {
                visible: control.glyph === "plus"
                anchors.centerIn: parent
                width: 1.4
                height: 7
                radius: 0.7
                color: "#151515"
            }
        }
    }
}
