import QtQuick
import Veskar.Ui

// A soft elliptical glow over the whole item, sized the way CSS sizes
// `radial-gradient(at atX atY, color, transparent fadeAt)`: an ellipse reaching the farthest
// corner with the aspect ratio of the closest sides, so the glow keeps its look at every size.
// Nothing is made where the scene graph cannot run shaders.
Item {
    id: glow

    property color color: "transparent"
    // Centre as fractions of the item, and where the colour has faded out (a fraction of the
    // ellipse's reach).
    property real atX: 0.5
    property real atY: 0.5
    property real fadeAt: 1

    readonly property real centreX: atX * width
    readonly property real centreY: atY * height
    readonly property real sideX: Math.min(centreX, width - centreX)
    readonly property real sideY: Math.min(centreY, height - centreY)
    readonly property real sideRatio: sideY > 0 && sideX > 0 ? sideX / sideY : 1
    readonly property real farX: Math.max(centreX, width - centreX)
    readonly property real farY: Math.max(centreY, height - centreY)
    readonly property real reachY: Math.sqrt(Math.pow(farX / sideRatio, 2) + farY * farY)

    readonly property point centre: Qt.point(centreX, centreY)
    readonly property size radii: Qt.size(Math.max(1, reachY * sideRatio * fadeAt),
                                          Math.max(1, reachY * fadeAt))

    Loader {
        anchors.fill: parent
        active: Theme.shaderEffects && glow.color.a > 0
        sourceComponent: ShaderEffect {
            visible: GraphicsInfo.api !== GraphicsInfo.Software && width > 0 && height > 0
            readonly property color color: glow.color
            readonly property size itemSize: Qt.size(width, height)
            readonly property point centre: glow.centre
            readonly property size radii: glow.radii
            fragmentShader: "qrc:/Veskar/Ui/shaders/radialglow.frag.qsb"
        }
    }
}
