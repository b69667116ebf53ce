import QtQuick
import QtQuick.Templates as T
import Veskar.Ui

// An inline text link that acts like a button (click, Enter or Space).
T.AbstractButton {
    id: control

    property color color: Theme.primary

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    font.family: Theme.fontFamily
    font.pixelSize: 14
    font.weight: Font.Medium

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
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
