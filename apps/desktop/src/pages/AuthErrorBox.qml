import QtQuick
import Veskar.Ui

// The error box of the sign-in and registration forms; hidden while there is no error. The
// text usually comes from the server and is shown as plain text.
Rectangle {
    id: box
    objectName: "errorBox"

    property alias text: message.text

    visible: text.length > 0
    implicitHeight: message.implicitHeight + 24
    radius: 4
    color: Theme.alpha(Theme.destructive, 0.1)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Text {
        id: message
        objectName: "errorText"
        x: 16
        y: 12
        width: box.width - 32
        color: Theme.destructive
        font.family: Theme.fontFamily
        font.pixelSize: 14
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
}
