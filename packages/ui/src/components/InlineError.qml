import QtQuick
import Veskar.Ui

// The `action-error` style: a short error line beside the control that failed.
Text {
    font.family: Theme.fontFamily
    font.pixelSize: 12
    lineHeight: 1.625
    color: Theme.inlineError
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    visible: text.length > 0
}
