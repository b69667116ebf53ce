import QtQuick
import QtQuick.Layouts
import Veskar.Ui
import Veskar.App

// Our own picker of the screen or window to share, where the system has none: it shows while
// the ScreenPicker asks. Every way of closing it (Cancelar, Escape, the backdrop, "Fechar")
// cancels the question; Compartilhar, or Enter on a source, answers it.
Modal {
    id: root
    objectName: "screenPickerDialog"

    open: ScreenPicker.open
    wide: true
    title: "Compartilhar tela"
    description: "Escolha uma tela inteira ou uma janela para transmitir na sala."
    onClose: ScreenPicker.cancel()

    Item {
        width: parent.width
        implicitHeight: column.implicitHeight + 24

        ColumnLayout {
            id: column
            x: 24
            width: parent.width - 48
            spacing: 16

            Text {
                objectName: "screenPickerEmpty"
                Layout.fillWidth: true
                visible: sources.count === 0
                text: "Nenhuma tela ou janela disponível para compartilhar."
                color: Theme.mutedForeground
                font.family: Theme.fontFamily
                font.pixelSize: 14
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }

            Flow {
                id: grid
                Layout.fillWidth: true
                spacing: 12
                visible: sources.count > 0
                Accessible.role: Accessible.List
                Accessible.name: "Telas e janelas"

                readonly property int columns: width >= 640 ? 3 : 2
                readonly property real cardWidth: Math.floor((width - spacing * (columns - 1))
                                                             / columns)

                Repeater {
                    id: sources
                    model: ScreenPicker.sources

                    Pressable {
                        id: card
                        required property string sourceId
                        required property string title
                        required property bool monitor
                        required property string thumbnail
                        required property int index
                        readonly property bool chosen: ScreenPicker.selectedId === sourceId

                        objectName: "screenSource_" + index
                        width: grid.cardWidth
                        implicitHeight: preview.height + label.implicitHeight + 28
                        focus: index === 0
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: title
                        Accessible.description: monitor ? "Tela inteira" : "Janela"
                        Accessible.checkable: true
                        Accessible.checked: chosen
                        onClicked: ScreenPicker.selectedId = sourceId
                        Keys.onReturnPressed: {
                            ScreenPicker.selectedId = sourceId
                            ScreenPicker.share()
                        }
                        Keys.onEnterPressed: {
                            ScreenPicker.selectedId = sourceId
                            ScreenPicker.share()
                        }

                        Rectangle {
                            anchors.fill: parent
                            radius: 14
                            color: card.chosen ? Qt.rgba(34 / 255, 211 / 255, 238 / 255, 0.1)
                                               : card.hovered ? Theme.alpha(Theme.foreground, 0.04)
                                                              : "transparent"
                            border.width: 1
                            border.color: card.chosen ? Qt.rgba(34 / 255, 211 / 255, 238 / 255, 0.6)
                                                      : Theme.border
                            FocusRing { visible: card.visualFocus; controlRadius: 14 }
                        }

                        Rectangle {
                            id: preview
                            x: 10
                            y: 10
                            width: parent.width - 20
                            height: Math.round(width * 9 / 16)
                            radius: 8
                            color: Theme.alpha(Theme.foreground, 0.05)
                            clip: true

                            Icon {
                                anchors.centerIn: parent
                                visible: picture.status !== Image.Ready
                                name: "video"
                                size: 28
                                color: Theme.mutedForeground
                            }
                            Image {
                                id: picture
                                anchors.fill: parent
                                anchors.margins: 4
                                source: card.thumbnail
                                fillMode: Image.PreserveAspectFit
                                asynchronous: true
                                smooth: true
                            }
                        }

                        Column {
                            id: label
                            anchors.left: preview.left
                            anchors.right: preview.right
                            anchors.top: preview.bottom
                            anchors.topMargin: 8
                            spacing: 2

                            Text {
                                width: parent.width
                                // Titles come from other programs: shown as text only.
                                text: card.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: card.chosen ? Qt.rgba(165 / 255, 243 / 255, 252 / 255, 1)
                                                   : Theme.foreground
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                            }
                            Text {
                                width: parent.width
                                text: card.monitor ? "Tela inteira" : "Janela"
                                textFormat: Text.PlainText
                                color: Theme.mutedForeground
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 12

                Button {
                    objectName: "screenPickerCancel"
                    variant: "ghost"
                    text: "Cancelar"
                    onClicked: ScreenPicker.cancel()
                }
                Button {
                    objectName: "screenPickerShare"
                    text: "Compartilhar"
                    enabled: ScreenPicker.canShare
                    onClicked: ScreenPicker.share()
                }
            }
        }
    }
}
