import QtQuick
import Veskar.Ui

// The small heading that starts a menu.
Text {
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    font.family: Theme.fontFamily
    font.pixelSize: 11
    font.weight: Font.DemiBold
    color: Theme.mutedForeground
    elide: Text.ElideRight
    textFormat: Text.PlainText
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
