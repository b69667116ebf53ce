import QtQuick
import QtQuick.Templates as T
import Veskar.Ui
import Veskar.App

// Replaces the whole window content after an interface error, until the interface is reopened.
Item {
    id: failure
    objectName: "failureCard"

    signal reopenRequested()

    AuthBackground {
        id: background
        anchors.fill: parent
    }

    AuthCard {
        anchors.centerIn: parent
        backdrop: background
        width: Math.min(448, parent.width - 32)

        Column {
            width: parent.width
            spacing: 0

            BrandMark {
                anchors.horizontalCenter: parent.horizontalCenter
            }

            Item { width: 1; height: 20 }

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Algo saiu do ritmo"
                color: Theme.foreground
                font.family: Theme.fontFamily
                font.pixelSize: 20
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }

            Item { width: 1; height: 8 }

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "A interface encontrou um erro inesperado. Seus dados continuam seguros."
                color: Theme.mutedForeground
                font.family: Theme.fontFamily
                font.pixelSize: 14
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }

            Item { width: 1; height: 20 }

            T.Button {
                id: reopen
                objectName: "reopenButton"
                anchors.horizontalCenter: parent.horizontalCenter
                implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                        implicitContentWidth + leftPadding + rightPadding)
                implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                         implicitContentHeight + topPadding + bottomPadding)
                text: "Reabrir o VESKAR"
                leftPadding: 16
                rightPadding: 16
                topPadding: 10
                bottomPadding: 10
                focus: true
                Accessible.name: text
                onClicked: failure.reopenRequested()
                Keys.onReturnPressed: failure.reopenRequested()
                Keys.onEnterPressed: failure.reopenRequested()

                contentItem: Text {
                    text: reopen.text
                    color: Theme.primaryForeground
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    textFormat: Text.PlainText
                }
                background: Rectangle {
                    radius: 12
                    color: Theme.primary
                    opacity: reopen.down ? 0.85 : (reopen.hovered ? 0.92 : 1)
                    border.width: reopen.visualFocus ? 2 : 0
                    border.color: Theme.ring
                }
            }
        }
    }
}
