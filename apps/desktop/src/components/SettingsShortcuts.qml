import QtQuick
import Veskar.Ui

// "Atalhos": the key combinations, for reading only.
Column {
    spacing: 24

    Repeater {
        model: [
            { title: "Mensagens", rows: [["Enviar mensagem", "Enter"],
                                          ["Inserir nova linha", "Shift + Enter"],
                                          ["Fechar janela ou menu", "Esc"]] },
            { title: "Navegação", rows: [["Abrir configurações", "Ctrl + ,"]] }
        ]
        delegate: SettingsGroup {
            required property var modelData
            width: parent.width
            title: modelData.title
            Repeater {
                model: modelData.rows
                delegate: SettingsRow {
                    required property var modelData
                    title: modelData[0]
                    Rectangle {
                        implicitWidth: keys.implicitWidth + 20
                        implicitHeight: 28
                        radius: 8
                        color: Theme.alpha(Theme.foreground, 0.06)
                        border.width: 1
                        border.color: Theme.alpha(Theme.border, 0.9)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: keys.text
                        Text {
                            id: keys
                            anchors.centerIn: parent
                            text: modelData[1]
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: Theme.foreground
                        }
                    }
                }
            }
        }
    }
    Text {
        width: parent.width
        text: "Atalhos globais e uma tecla configurável para falar entram na etapa de integração nativa do Windows."
        font.family: Theme.fontFamily
        font.pixelSize: 12
        color: Theme.mutedForeground
        wrapMode: Text.Wrap
    }
}
