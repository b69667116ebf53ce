import QtQuick
import Veskar.Ui

// The soft shadow of a rounded box, as CSS draws `box-shadow: x y blur colour`. Place it as a
// sibling under the box with the box's geometry; the shadow draws beyond it by the blur.
// Nothing is made where the scene graph cannot run shaders.
Item {
    id: root

    property color color: Qt.rgba(0, 0, 0, 0.3)
    property real radius: 0
    property real blur: 16
    property real offsetX: 0
    property real offsetY: 0
    property real spread: 0

    Loader {
        active: Theme.shaderEffects && root.color.a > 0
        sourceComponent: ShaderEffect {
            readonly property real reach: root.blur + Math.abs(root.spread)
            x: root.offsetX - root.spread - reach
            y: root.offsetY - root.spread - reach
            width: root.width + 2 * (root.spread + reach)
            height: root.height + 2 * (root.spread + reach)
            visible: GraphicsInfo.api !== GraphicsInfo.Software

            property color color: root.color
            property size itemSize: Qt.size(width, height)
            property rect box: Qt.rect(reach, reach, root.width + 2 * root.spread,
                                       root.height + 2 * root.spread)
            property real radius: root.radius + root.spread
            property real sigma: root.blur / 2
            fragmentShader: "qrc:/Veskar/Ui/shaders/roundedshadow.frag.qsb"
        }
    }
}
