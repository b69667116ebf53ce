import QtQuick
import QtQuick.Layouts
import Veskar.Ui
import Veskar.App

// Where the user chooses how to share a screen, and starts or stops the share. One dialog for
// the whole window: the voice dock, the voice room and its viewers open it through
// `VoiceStore.configureShare(true)`; every way of closing it asks the store to close it.
Modal {
    id: root
    objectName: "screenShareSettings"

    readonly property alias controller: controller
    readonly property color accentInk: Qt.rgba(165 / 255, 243 / 255, 252 / 255, 1)

    open: VoiceStore.shareSettingsOpen
    title: "Sua tela, do seu jeito"
    description: "Ajuste a transmissão. Depois, escolha o que compartilhar no seletor do sistema."
    onClose: controller.close()

    ScreenShareSettingsController {
        id: controller
    }

    // A choice card of the source or the quality groups.
    component ChoiceCard: Pressable {
        id: card
        property bool chosen: false
        default property alias content: inner.data
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Accessible.role: Accessible.RadioButton
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: chosen
        Accessible.focusable: true
        Accessible.onPressAction: card.click()

        Rectangle {
            anchors.fill: parent
            radius: 14
            color: card.chosen ? Qt.rgba(34 / 255, 211 / 255, 238 / 255, 0.1)
                               : card.hovered && card.enabled ? Theme.alpha(Theme.foreground, 0.04)
                                                               : "transparent"
            border.width: 1
            border.color: card.chosen ? Qt.rgba(34 / 255, 211 / 255, 238 / 255, 0.5) : Theme.border
            FocusRing { visible: card.visualFocus; controlRadius: 14 }
        }
        Item {
            id: inner
            anchors.fill: parent
        }
    }

    component Legend: Text {
        color: Theme.foreground
        font.family: Theme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    component Note: Text {
        color: Theme.mutedForeground
        font.family: Theme.fontFamily
        font.pixelSize: 12
        lineHeight: 1.3
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Item {
        width: parent.width
        implicitHeight: form.implicitHeight + 24

        ColumnLayout {
            id: form
            x: 24
            width: parent.width - 48
            spacing: 16

            // Intro card.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 64
                radius: 16
                color: Theme.alpha(Theme.primary, 0.08)
                border.width: 1
                border.color: Theme.alpha(Theme.primary, 0.25)

                Rectangle {
                    id: introIcon
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    radius: 12
                    color: Theme.alpha(Theme.primary, 0.16)
                    Icon {
                        anchors.centerIn: parent
                        name: "video"
                        size: 20
                        color: root.accentInk
                    }
                }
                Column {
                    anchors.left: introIcon.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "shareChannelTitle"
                        width: parent.width
                        text: controller.channelTitle
                        color: Theme.foreground
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    Text {
                        width: parent.width
                        text: "Só quem está na chamada acompanha."
                        color: Theme.mutedForeground
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                }
            }

            // Source.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                opacity: controller.choicesLocked ? 0.5 : 1
                Accessible.role: Accessible.Grouping
                Accessible.name: "O que você quer mostrar?"

                Legend { Layout.fillWidth: true; text: "O que você quer mostrar?" }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Repeater {
                        model: [{ value: "window", label: "Uma janela" },
                                { value: "monitor", label: "Tela inteira" },
                                { value: "browser", label: "Uma aba" }]
                        ChoiceCard {
                            id: source
                            required property var modelData
                            objectName: "shareSource_" + modelData.value
                            enabled: !controller.choicesLocked
                            text: modelData.label
                            chosen: controller.surface === modelData.value
                            implicitHeight: 48
                            onClicked: controller.surface = modelData.value
                            Text {
                                anchors.centerIn: parent
                                text: source.text
                                color: source.chosen ? root.accentInk : Theme.foreground
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                textFormat: Text.PlainText
                            }
                        }
                    }
                }
                Note {
                    Layout.fillWidth: true
                    text: "Preferência para o seletor; as fontes disponíveis dependem do sistema."
                }
            }

            // Quality.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                opacity: controller.choicesLocked ? 0.5 : 1
                Accessible.role: Accessible.Grouping
                Accessible.name: "Qualidade da transmissão"

                Legend { Layout.fillWidth: true; text: "Qualidade da transmissão" }
                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 10
                    rowSpacing: 10
                    Repeater {
                        model: [{ resolution: 720, fps: 30, about: "Leve e equilibrado" },
                                { resolution: 720, fps: 60, about: "Movimento suave" },
                                { resolution: 1080, fps: 30, about: "Texto com mais detalhe" },
                                { resolution: 1080, fps: 60, about: "Máxima fluidez" }]
                        ChoiceCard {
                            id: quality
                            required property var modelData
                            objectName: "shareQuality_" + modelData.resolution + "_" + modelData.fps
                            enabled: !controller.choicesLocked
                            text: modelData.resolution + "p " + modelData.fps + " FPS, "
                                  + modelData.about
                            chosen: controller.resolution === modelData.resolution
                                    && controller.fps === modelData.fps
                            implicitHeight: 64
                            onClicked: controller.chooseQuality(modelData.resolution, modelData.fps)
                            Column {
                                x: 14
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 28
                                spacing: 2
                                Row {
                                    spacing: 0
                                    Text {
                                        anchors.baseline: fpsText.baseline
                                        text: quality.modelData.resolution + "p "
                                        color: quality.chosen ? root.accentInk : Theme.foreground
                                        font.family: Theme.fontFamily
                                        font.pixelSize: 16
                                        font.weight: Font.Bold
                                        textFormat: Text.PlainText
                                    }
                                    Text {
                                        id: fpsText
                                        text: quality.modelData.fps + " FPS"
                                        color: quality.chosen ? root.accentInk : Theme.foreground
                                        font.family: Theme.fontFamily
                                        font.pixelSize: 12
                                        font.weight: Font.DemiBold
                                        textFormat: Text.PlainText
                                    }
                                }
                                Text {
                                    width: parent.width
                                    text: quality.modelData.about
                                    color: Theme.mutedForeground
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 12
                                    elide: Text.ElideRight
                                    textFormat: Text.PlainText
                                }
                            }
                        }
                    }
                }
            }

            // Sound.
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        Layout.fillWidth: true
                        text: "Compartilhar áudio"
                        color: Theme.foreground
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        textFormat: Text.PlainText
                    }
                    Note {
                        Layout.fillWidth: true
                        text: "Quando a fonte permitir, marque também “Compartilhar áudio” no "
                              + "seletor. Evite transmitir o som da própria call."
                    }
                }
                ToggleSwitch {
                    objectName: "shareAudio"
                    Layout.alignment: Qt.AlignVCenter
                    checked: controller.audio
                    enabled: !controller.choicesLocked
                    Accessible.name: "Compartilhar áudio"
                    onToggled: controller.audio = checked
                }
            }

            Note {
                objectName: "shareSummary"
                Layout.fillWidth: true
                text: controller.summary
            }

            Text {
                objectName: "shareSharingLine"
                Layout.fillWidth: true
                visible: controller.sharing
                text: "Você está transmitindo. Pare a transmissão antes de trocar a fonte ou a "
                      + "qualidade."
                color: root.accentInk
                font.family: Theme.fontFamily
                font.pixelSize: 13
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                Accessible.role: Accessible.StatusBar
                Accessible.name: visible ? text : ""
            }

            Rectangle {
                objectName: "shareError"
                Layout.fillWidth: true
                visible: controller.error.length > 0
                implicitHeight: errorText.implicitHeight + 20
                radius: 12
                color: Qt.rgba(248 / 255, 113 / 255, 113 / 255, 0.1)
                border.width: 1
                border.color: Qt.rgba(248 / 255, 113 / 255, 113 / 255, 0.3)
                Text {
                    id: errorText
                    x: 12
                    y: 10
                    width: parent.width - 24
                    text: controller.error
                    color: Qt.rgba(252 / 255, 165 / 255, 165 / 255, 1)
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: parent.visible ? text : ""
                }
            }

            InlineError {
                objectName: "shareReconnect"
                Layout.fillWidth: true
                text: controller.needsReconnect ? "Reconecte à chamada para transmitir." : ""
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 12

                Button {
                    objectName: "shareCancel"
                    variant: "ghost"
                    text: "Agora não"
                    onClicked: root.close()
                }
                Button {
                    objectName: "shareAction"
                    iconName: controller.sharing ? "" : "video"
                    text: controller.actionLabel
                    enabled: controller.actionEnabled
                    onClicked: controller.act()
                }
            }
        }
    }
}
