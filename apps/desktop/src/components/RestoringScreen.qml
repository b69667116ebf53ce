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

        Item {
            id: ring
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter

            // Three quarters of a ring; the top quarter stays open.
            Canvas {
                id: arc
                anchors.fill: parent
                antialiasing: true
                property color stroke: Theme.primary
                onStrokeChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 2
                    ctx.strokeStyle = stroke
                    ctx.beginPath()
                    ctx.arc(10, 10, 9, -Math.PI / 4, Math.PI * 5 / 4, false)
                    ctx.stroke()
                }
            }

            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: screen.visible
            }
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
