import QtQuick
import Veskar.Ui
import Veskar.App

// The presence glyph of a status in its colour: a disc (online), a crescent (idle), a disc with a
// cut-out bar (dnd) or a ring (offline, and anything unknown). Decorative: the avatar or badge
// that holds it names the status.
PresenceGlyph {
    id: icon

    property string status
    property real size: 16

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    presence: People.presence(status).key
    color: Theme.presenceColor(presence)
    // The bar across "dnd" in the colour behind, so that it reads as a cut-out.
    cutout: Theme.sidebar
    Accessible.ignored: true
}
