import QtQuick
import Veskar.Ui

// The `field-label` style: a block label set 8 px above its input by the caller's layout.
Text {
    font.family: Theme.fontFamily
    font.pixelSize: 12
    font.weight: Font.DemiBold
    color: Theme.fieldLabel
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
}
