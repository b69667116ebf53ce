import QtQuick
import Veskar.Ui
import Veskar.App

// The settings dialog's status line in a box tinted with the accent, while it says something.
Rectangle {
    required property SettingsController settings

    visible: settings.status.length > 0
    width: parent ? parent.width : 0
    height: line.implicitHeight + 24
    radius: 12
    color: Theme.alpha(Theme.primary, 0.1)
    border.width: 1
    border.color: Theme.alpha(Theme.primary, 0.3)
    Text {
        id: line
        objectName: "settingsStatus"
        x: 14
        width: parent.width - 28
        anchors.verticalCenter: parent.verticalCenter
        text: parent.settings.status
        font.family: Theme.fontFamily
        font.pixelSize: 13
        color: Theme.foreground
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        Accessible.role: Accessible.StatusBar
        Accessible.name: text
    }
}
