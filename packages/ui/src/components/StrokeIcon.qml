import QtQuick
import Veskar.Ui

// One glyph of the icon set, drawn from its stroke outline on a 24-unit grid scaled to `size`:
// no fill, stroke 1.8 units, round caps and joins, in `color`. A name outside the set leaves the
// box empty. Decorative: assistive technology passes over it.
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

    StrokeGlyph {
        anchors.fill: parent
        visible: icon.pathData.length > 0
        name: icon.name
        color: icon.color
        strokeWidth: icon.strokeWidth
    }
}
