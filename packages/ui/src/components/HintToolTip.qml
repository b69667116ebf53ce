import QtQuick
import QtQuick.Templates as T
import Veskar.Ui

// A short hint under the pointer, such as the whole text of a cut label.
T.ToolTip {
    id: tip
    delay: 500
    margins: 12
    padding: 8
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 6
    closePolicy: T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent
    implicitWidth: Math.min(360, label.implicitWidth + leftPadding + rightPadding)
    implicitHeight: label.implicitHeight + topPadding + bottomPadding

    contentItem: Text {
        id: label
        text: tip.text
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.foreground
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
    background: Rectangle {
        radius: 10
        color: Theme.secondary
        border.width: 1
        border.color: Theme.border
    }
}
