import QtQuick
import Veskar.Ui

// A two-stop linear gradient at a CSS angle, as `linear-gradient(angle, from fromStop,
// to toStop)` draws it, clipped to a rounded rectangle. Where the scene graph cannot run shaders
// the item is filled with `from` alone, and no shader item is made.
Item {
    id: root

    property color from: "transparent"
    property color to: "transparent"
    property real fromStop: 0
    property real toStop: 1
    property real angle: 180
    property real radius: 0
    readonly property bool shaded: GraphicsInfo.api !== GraphicsInfo.Software

    Loader {
        anchors.fill: parent
        active: Theme.shaderEffects
        visible: root.shaded
        sourceComponent: ShaderEffect {
            readonly property vector4d from: Qt.vector4d(root.from.r * root.from.a,
                                                         root.from.g * root.from.a,
                                                         root.from.b * root.from.a, root.from.a)
            readonly property vector4d to: Qt.vector4d(root.to.r * root.to.a, root.to.g * root.to.a,
                                                       root.to.b * root.to.a, root.to.a)
            readonly property size itemSize: Qt.size(width, height)
            readonly property point stops: Qt.point(root.fromStop, root.toStop)
            readonly property real angle: root.angle
            readonly property real radius: root.radius
            fragmentShader: "qrc:/Veskar/Ui/shaders/lineargradient.frag.qsb"
        }
    }
    Rectangle {
        anchors.fill: parent
        visible: !root.shaded
        radius: root.radius
        color: root.from
    }
}
