import QtQuick
import Veskar.App

// An avatar or banner picture, filling the item and cutting the edges. GIF and WebP pictures
// play their frames (decoded one at a time at the drawn size, stopped while hidden) and can cut
// themselves to a circle; the others are decoded once, at `decodeSize` when one is given.
// `source` is an address already filtered by People.imageSource.
Item {
    id: root

    property string source
    property size decodeSize
    // Moving pictures only: drawn inside a circle.
    property bool round: false
    // Still pictures only: false when something else draws `image` (a shader taking it as its
    // texture).
    property bool drawn: true

    readonly property bool moving: /^data:image\/(gif|webp)[;,]/i.test(source)
                                   || /^https?:[^?#]*\.(gif|webp)([?#]|$)/i.test(source)
    readonly property int status: moving ? frames.status : still.status
    readonly property Item image: moving ? frames : still

    Image {
        id: still
        anchors.fill: parent
        visible: root.drawn && !root.moving && status === Image.Ready
        source: root.moving ? "" : root.source
        sourceSize: root.decodeSize
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        smooth: true
    }
    MovingImage {
        id: frames
        anchors.fill: parent
        visible: root.moving && status === Image.Ready
        source: root.moving ? root.source : ""
        round: root.round
        playing: root.visible
    }
}
