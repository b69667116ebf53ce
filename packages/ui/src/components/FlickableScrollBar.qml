import QtQuick
import Veskar.Ui

// ThinScrollBar driving a Flickable without being attached to it: it follows the view's
// position, and dragging it scrolls the view. Made by ViewScrollBar, which it fills.
ThinScrollBar {
    id: bar

    property Flickable flickable: null

    anchors.fill: parent
    orientation: Qt.Vertical
    size: flickable ? flickable.visibleArea.heightRatio : 1
    position: flickable ? flickable.visibleArea.yPosition : 0
    active: hovered || pressed || (flickable !== null && flickable.moving)
    onPositionChanged: {
        if (pressed && flickable)
            flickable.contentY = position * flickable.contentHeight
    }
}
