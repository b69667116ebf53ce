import QtQuick
import Veskar.Ui

// One glyph of the icon set, drawn from its stroke outline on a 24-unit grid scaled to `size`:
// no fill, stroke 1.8 units, round caps and joins, in `color`. A name outside the set leaves the
// box empty. Decorative: assistive technology passes over it.
//
// The outline is rasterised as a tiny SVG at twice the size and scaled down smoothly, which
// gives clean antialiased strokes on every scene-graph backend.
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

    Image {
        anchors.fill: parent
        visible: icon.pathData.length > 0
        source: visible ? IconGlyphs.source(icon.name, icon.color, icon.strokeWidth) : ""
        sourceSize: Qt.size(Math.max(1, Math.ceil(icon.width * 2)),
                            Math.max(1, Math.ceil(icon.height * 2)))
        fillMode: Image.Stretch
        smooth: true
        mipmap: true
        cache: true
    }
}
