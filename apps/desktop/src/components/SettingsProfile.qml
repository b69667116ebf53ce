import QtQuick
import QtQuick.Dialogs
import Veskar.Ui
import Veskar.App

// The profile section of the settings dialog: a live preview of the pending profile, the images,
// the name style and the texts, and the save bar. Nothing reaches the server before "Salvar
// alterações".
Column {
    id: root

    required property SettingsController settings
    readonly property var pending: settings.profile
    readonly property var self: settings.user
    readonly property string shownName: pending.displayName || (self.username || "")
    // The pending name style on the stored user, for the name previews.
    readonly property var previewUser: Object.assign({}, self, {
        displayName: shownName, nameFont: pending.nameFont, nameColor: pending.nameColor,
        nameEffect: pending.nameEffect, profileAccent: pending.profileAccent,
        avatar: pending.avatar, banner: pending.banner })

    spacing: 24

    function optionsOf(list) {
        return list.map(entry => ({ value: entry[0], label: entry[1] }))
    }

    // Preview card
    Rectangle {
        width: parent.width
        height: 104 + details.implicitHeight + 20
        radius: 16
        color: Theme.alpha(Theme.card, 0.8)
        border.width: 1
        border.color: Theme.alpha(Theme.border, 0.8)
        clip: true

        Item {
            id: banner
            width: parent.width
            height: 96
            // The default cover: a diagonal through the accent, violet and pink.
            LinearGradientFill {
                anchors.fill: parent
                visible: cover.status !== Image.Ready
                from: Theme.alpha(Theme.primary, 0.7)
                to: "#6D28D9"
                toStop: 0.5
                angle: 135
            }
            LinearGradientFill {
                anchors.fill: parent
                visible: cover.status !== Image.Ready
                from: "transparent"
                to: Qt.rgba(236 / 255, 72 / 255, 153 / 255, 1)
                fromStop: 0.5
                angle: 135
            }
            ProfileImage {
                id: cover
                anchors.fill: parent
                source: People.imageSource(root.pending.banner || "")
            }
        }
        UserAvatar {
            x: 20
            y: 56
            size: "xl"
            name: root.shownName
            src: root.pending.avatar || ""
            ring: Theme.card
        }
        Column {
            id: details
            x: 128
            y: 104
            width: parent.width - x - 20
            spacing: 2
            Row {
                width: parent.width
                spacing: 10
                ProfileName {
                    width: Math.min(implicitWidth, parent.width - badge.width - 10)
                    user: root.previewUser
                    pixelSize: 18
                    singleLine: true
                }
                PresenceBadge {
                    id: badge
                    status: root.self.status || "offline"
                    self: true
                    cutout: Theme.card
                }
            }
            Text {
                width: parent.width
                text: "@" + (root.self.username || "") + " · "
                      + (root.self.role === "admin" ? "Administrador"
                         : root.self.role === "moderator" ? "Moderador" : "Membro")
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.mutedForeground
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            Text {
                visible: text.length > 0
                width: parent.width
                topPadding: 6
                text: root.pending.bio || ""
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.foreground
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
        }
    }

    Row {
        spacing: 8
        Button {
            objectName: "changeAvatarButton"
            variant: "outline"
            iconName: "upload"
            text: "Alterar avatar"
            onClicked: chooser.pick("avatar")
        }
        Button {
            objectName: "changeBannerButton"
            variant: "outline"
            iconName: "upload"
            text: "Alterar capa"
            onClicked: chooser.pick("banner")
        }
    }
    // A refused image is told here, by the buttons, as well as in the save bar.
    Text {
        objectName: "imageStatus"
        visible: text.length > 0
        width: parent.width
        topPadding: -8
        text: root.settings.imageStatus
        font.family: Theme.fontFamily
        font.pixelSize: 13
        color: Theme.isLight ? Theme.destructive : Qt.lighter(Theme.destructive, 1.35)
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    FileDialog {
        id: chooser
        property string which
        function pick(kind) {
            which = kind
            open()
        }
        title: which === "avatar" ? "Escolher avatar" : "Escolher capa"
        currentFolder: root.settings.pictureFolder
        nameFilters: ["Imagens (*.png *.jpg *.jpeg *.gif *.webp)"]
        onAccepted: root.settings.chooseImage(which, selectedFile)
    }

    SettingsGroup {
        width: parent.width
        title: "Cor do perfil"
        Rectangle {
            width: parent.width
            height: 64
            radius: 12
            readonly property color accent: Theme.profileAccentColor(root.pending.profileAccent)
            color: accent.a > 0 ? Theme.alpha(accent, 0.18) : Theme.alpha(Theme.foreground, 0.04)
            Row {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                UserAvatar {
                    anchors.verticalCenter: parent.verticalCenter
                    size: "sm"
                    name: root.shownName
                    src: root.pending.avatar || ""
                }
                ProfileName {
                    anchors.verticalCenter: parent.verticalCenter
                    user: root.previewUser
                    singleLine: true
                }
            }
        }
        SettingsRow {
            title: "Efeito no perfil e na lista de pessoas"
            SelectMenu {
                label: "Efeito no perfil e na lista de pessoas"
                value: root.pending.profileAccent
                options: root.optionsOf([["none", "Sem efeito"], ["violet", "Aurora violeta"],
                                         ["cyan", "Oceano"], ["rose", "Rosa boreal"],
                                         ["gold", "Âmbar"]])
                onValueChange: value => root.settings.setProfileField("profileAccent", value)
            }
        }
        Text {
            width: parent.width
            padding: 12
            text: "Avatar e capa aceitam GIF animado, PNG, JPG e WebP de até 1,5 MB. O degradê aparece também na lista de membros."
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.mutedForeground
            wrapMode: Text.Wrap
        }
    }

    SettingsGroup {
        width: parent.width
        title: "Estilo do nome"
        Item {
            width: parent.width
            height: 56
            ProfileName {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                user: root.previewUser
                pixelSize: 20
                singleLine: true
            }
        }
        Row {
            x: 12
            width: parent.width - 24
            spacing: 8
            Repeater {
                model: [
                    { field: "nameFont", label: "Fonte do nome",
                      options: [["system", "Sistema"], ["rounded", "Arredondada"],
                                ["serif", "Editorial"], ["mono", "Monoespaçada"]] },
                    { field: "nameColor", label: "Cor do nome",
                      options: [["default", "Automática"], ["cyan", "Ciano"], ["violet", "Violeta"],
                                ["rose", "Rosa"], ["gold", "Dourado"]] },
                    { field: "nameEffect", label: "Efeito do nome",
                      options: [["none", "Sem efeito"], ["glow", "Brilho suave"],
                                ["gradient", "Degradê"]] }
                ]
                delegate: Column {
                    required property var modelData
                    width: (parent.width - 16) / 3
                    spacing: 6
                    FieldLabel { text: modelData.label }
                    SelectMenu {
                        width: parent.width
                        label: modelData.label
                        value: root.pending[modelData.field]
                        options: root.optionsOf(modelData.options)
                        onValueChange: value => root.settings.setProfileField(modelData.field, value)
                    }
                }
            }
        }
        Text {
            width: parent.width
            padding: 12
            text: "Seu estilo aparece no perfil, nas mensagens e nas chamadas. Fontes usam alternativas locais do sistema."
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.mutedForeground
            wrapMode: Text.Wrap
        }
    }

    SettingsGroup {
        width: parent.width
        title: "Informações do perfil"
        Row {
            x: 12
            width: parent.width - 24
            spacing: 12
            topPadding: 12
            Column {
                width: (parent.width - 12) / 2
                spacing: 6
                FieldLabel { text: "Nome de exibição" }
                FieldInput {
                    objectName: "displayNameField"
                    width: parent.width
                    maximumLength: 50
                    text: root.pending.displayName
                    Accessible.name: "Nome de exibição"
                    onTextChanged: root.settings.setProfileField("displayName", text)
                }
            }
            Column {
                width: (parent.width - 12) / 2
                spacing: 6
                FieldLabel { text: "Status personalizado" }
                FieldInput {
                    objectName: "customStatusField"
                    width: parent.width
                    maximumLength: 100
                    placeholderText: "No que você está pensando?"
                    text: root.pending.customStatus
                    Accessible.name: "Status personalizado"
                    onTextChanged: root.settings.setProfileField("customStatus", text)
                }
            }
        }
        Column {
            x: 12
            width: parent.width - 24
            spacing: 6
            topPadding: 12
            bottomPadding: 12
            FieldLabel { text: "Sobre mim" }
            Rectangle {
                width: parent.width
                height: Math.max(96, bio.contentHeight + 34)
                radius: Theme.radiusControl
                color: Theme.alpha(Theme.input, 0.3)
                border.width: 1
                border.color: bio.activeFocus ? "#22D3EE" : Theme.input
                TextEdit {
                    id: bio
                    objectName: "bioField"
                    x: 12
                    y: 10
                    width: parent.width - 24
                    height: parent.height - 34
                    text: root.pending.bio
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    color: Theme.foreground
                    selectByMouse: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Sobre mim"
                    Accessible.editable: true
                    onTextChanged: {
                        // The limit stops typing: what goes past it is taken back.
                        if (length > 500) {
                            const at = cursorPosition
                            remove(500, length)
                            cursorPosition = Math.min(at, 500)
                        }
                        root.settings.setProfileField("bio", text)
                    }
                }
                Text {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 8
                    text: bio.length + "/500"
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    color: Theme.mutedForeground
                }
            }
        }
    }

    // Save bar
    Item {
        width: parent.width
        height: 44
        Text {
            objectName: "settingsStatus"
            anchors.left: parent.left
            anchors.right: saveButton.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: root.settings.status
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: Theme.mutedForeground
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }
        Button {
            id: saveButton
            objectName: "saveProfileButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.settings.saving ? "Salvando…" : "Salvar alterações"
            enabled: !root.settings.saving
            onClicked: root.settings.save()
        }
    }
}
