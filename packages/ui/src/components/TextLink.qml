import QtQuick
import Veskar.Ui

// An inline text link that acts like a button (click, Enter or Space).
Pressable {
    id: control

    property color color: Theme.primary
    property font font

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    baselineOffset: label.baselineOffset
    font.family: Theme.fontFamily
    font.pixelSize: 14
    font.weight: Font.Medium

    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: control.click()

    Keys.onReturnPressed: control.click()
    Keys.onEnterPressed: control.click()

    Text {
        id: label
        text: control.text
        font.family: control.font.family
        font.pixelSize: control.font.pixelSize
        font.weight: control.font.weight
        font.underline: control.hovered || control.visualFocus
        color: control.color
        textFormat: Text.PlainText
        opacity: control.down ? 0.8 : 1
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
