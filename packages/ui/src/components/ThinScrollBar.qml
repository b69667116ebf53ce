import QtQuick
import QtQuick.Templates as T
import Veskar.Ui

// The window's scroll bar: 7 px, no arrows, a transparent track and a rounded thumb.
T.ScrollBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 2
    hoverEnabled: true
    minimumSize: 0.1
    visible: size < 1.0 && policy !== T.ScrollBar.AlwaysOff

    contentItem: Rectangle {
        implicitWidth: 3
        implicitHeight: 3
        radius: Math.min(width, height) / 2
        color: Theme.alpha(Theme.mutedForeground, control.hovered || control.pressed ? 0.7 : 0.4)
    }
}
