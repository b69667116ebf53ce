import QtQuick
import QtQuick.Shapes
import Veskar.Ui

// One glyph of the icon set, drawn as strokes on a 24-unit grid scaled to `size`: no fill,
// stroke 1.8 units, round caps and joins, in `color`. A name outside the set leaves the box empty.
// Decorative: assistive technology passes over it.
Item {
    id: icon

    property string name
    property real size: 16
    property color color: Theme.foreground
    property real strokeWidth: 1.8
    readonly property string pathData: IconGlyphs.path(name)

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    // Shapes draw aliased; a small multisampled layer smooths the strokes.
    layer.enabled: pathData.length > 0
    layer.samples: 4
    layer.smooth: true

    Shape {
        width: 24
        height: 24
        visible: icon.pathData.length > 0
        transform: Scale {
            xScale: icon.width / 24
            yScale: icon.height / 24
        }

        ShapePath {
            strokeColor: icon.color
            strokeWidth: icon.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg {
                path: icon.pathData
            }
        }
    }
}
