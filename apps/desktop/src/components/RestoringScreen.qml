import QtQuick
import Veskar.Ui
import Veskar.App

// Shown alone while a stored session is confirmed with the server. While the server does not
// answer, the session is kept and the confirmation retried; a quiet link gives up and signs out.
Rectangle {
    id: screen
    objectName: "restoringScreen"
    color: Theme.background

    Row {
        id: status
        anchors.centerIn: parent
        spacing: 12

        Spinner {
            anchors.verticalCenter: parent.verticalCenter
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Reconectando à comunidade…"
            color: Theme.mutedForeground
            font.family: Theme.fontFamily
            font.pixelSize: 14
            textFormat: Text.PlainText
        }
    }

    Column {
        anchors.top: status.bottom
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        visible: SessionStore.isRestoreWaiting

        Text {
            objectName: "restoreWaitingText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "O servidor não respondeu. Tentando novamente…"
            color: Theme.mutedForeground
            font.family: Theme.fontFamily
            font.pixelSize: 12
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        TextLink {
            objectName: "giveUpLink"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Sair e voltar ao login"
            font.pixelSize: 12
            onClicked: SessionStore.logout()
        }
    }
}
