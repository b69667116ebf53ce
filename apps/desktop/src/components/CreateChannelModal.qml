import QtQuick
import QtQuick.Layouts
import Veskar.Ui
import Veskar.App

// Creating a text, voice or video channel, optionally inside a category. The opener passes the
// categories in sidebar order and reacts to `created` (it reloads the channel list); asking to
// close always closes, a creation that runs goes on.
//
//     CreateChannelModal {
//         open: true
//         categories: sidebar.controller.categories
//         onCreated: chat.reload()
//         onClose: sidebar.controller.createChannelOpen = false
//     }
Modal {
    id: root
    objectName: "createChannelModal"

    property var categories: []
    readonly property alias controller: controller

    signal created()

    title: "Criar canal"
    description: "Organize conversas de texto, voz ou vídeo."

    CreateChannelModalController {
        id: controller
        categories: root.categories
        onCreated: root.created()
        onCloseRequested: root.close()
    }

    Item {
        width: parent.width
        implicitHeight: form.implicitHeight + 24

        ColumnLayout {
            id: form
            x: 24
            width: parent.width - 48
            spacing: 8

            FieldLabel {
                text: "Tipo do canal"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                spacing: 10
                Accessible.role: Accessible.Grouping
                Accessible.name: "Tipo do canal"

                Repeater {
                    model: controller.typeOptions

                    Pressable {
                        id: card
                        required property var modelData
                        readonly property bool chosen: controller.type === modelData.value
                        readonly property color ink: chosen ? Qt.rgba(165 / 255, 243 / 255, 252 / 255, 1)
                                                            : Theme.mutedForeground
                        objectName: "typeCard_" + modelData.value
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: Math.max(80, cardColumn.implicitHeight + 24)
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.label
                        Accessible.checkable: true
                        Accessible.checked: chosen
                        onClicked: controller.type = modelData.value

                        Rectangle {
                            anchors.fill: parent
                            radius: 14
                            color: card.chosen ? Qt.rgba(34 / 255, 211 / 255, 238 / 255, 0.1)
                                               : card.hovered ? Theme.alpha(Theme.foreground, 0.04)
                                                              : "transparent"
                            border.width: 1
                            border.color: card.chosen ? Qt.rgba(34 / 255, 211 / 255, 238 / 255, 0.5)
                                                      : Theme.border
                            FocusRing { visible: card.visualFocus; controlRadius: 14 }
                        }
                        Column {
                            id: cardColumn
                            anchors.centerIn: parent
                            spacing: 8
                            Icon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: card.modelData.icon
                                size: 20
                                color: card.ink
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: card.modelData.label
                                color: card.ink
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                textFormat: Text.PlainText
                            }
                        }
                    }
                }
            }

            FieldLabel { text: "Nome" }
            FieldInput {
                id: nameField
                objectName: "channelNameField"
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                focus: true
                text: controller.name
                onTextChanged: controller.name = text
                maximumLength: controller.nameLimit
                placeholderText: controller.placeholder
                Accessible.name: "Nome"
                onAccepted: controller.submit()
            }

            FieldLabel { text: "Categoria" }
            SelectMenu {
                objectName: "channelCategoryMenu"
                Layout.fillWidth: true
                label: "Categoria"
                value: controller.categoryId
                options: controller.categoryOptions
                onValueChange: value => controller.categoryId = value
            }

            Text {
                objectName: "createChannelError"
                Layout.fillWidth: true
                Layout.topMargin: 8
                visible: controller.error.length > 0
                text: controller.error
                color: Qt.rgba(252 / 255, 165 / 255, 165 / 255, 1)
                font.family: Theme.fontFamily
                font.pixelSize: 13
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: 8
                spacing: 12

                Button {
                    objectName: "createChannelCancel"
                    variant: "ghost"
                    text: "Cancelar"
                    onClicked: root.close()
                }
                Button {
                    objectName: "createChannelSubmit"
                    text: controller.submitLabel
                    enabled: controller.canSubmit
                    onClicked: controller.submit()
                }
            }
        }
    }
}
