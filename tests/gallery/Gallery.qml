import QtQuick
import QtQuick.Layouts
import Veskar.Ui
import Veskar.App

// Every common widget and control style, on four pages: "controls", "menus" (open menus),
// "dialog" (a confirmation over the controls) and "people" (avatars, presence, styled names and a
// profile card).
Rectangle {
    id: gallery
    width: 1280
    height: 900
    color: Theme.background

    property string page: "controls"

    function show(theme, accent, page) {
        Theme.theme = theme
        Theme.accent = accent
        gallery.page = page
        loader.active = false
        loader.active = true
    }

    readonly property var devices: [
        { value: "default", label: "Padrão do sistema", icon: "speaker" },
        { value: "usb", label: "Fones USB", icon: "headphones", description: "Conectado agora" },
        { value: "bt", label: "Fones Bluetooth com um nome muito comprido que não cabe", icon: "headphones" },
        { value: "hdmi", label: "Monitor HDMI", icon: "video" },
    ]

    readonly property var actions: [
        { id: "copy", label: "Copiar ID do canal", icon: "copy", onSelect: () => {} },
        { id: "pin", label: "Mensagens fixadas", icon: "pin", onSelect: () => {} },
        { id: "mute", label: "Silenciar", icon: "bell", disabled: true, onSelect: () => {} },
        { id: "edit", label: "Editar canal", icon: "edit", onSelect: () => {} },
        { id: "delete", label: "Excluir canal", icon: "trash", danger: true, separator: true,
          onSelect: () => {} },
    ]

    WindowBackground {
        id: windowBackground
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TitleBar {
            Layout.fillWidth: true
        }

        Loader {
            id: loader
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: gallery.page === "people" ? peoplePage : controlsPage
        }
    }

    Component {
        id: controlsPage

        Item {
            id: pageRoot

            Component.onCompleted: {
                if (gallery.page === "menus") {
                    openSelect.openMenu()
                    context.openAt(60, 30)
                } else if (gallery.page === "dialog") {
                    confirm.open = true
                }
            }

            RowLayout {
                anchors.fill: parent
                anchors.margins: 24
                spacing: 32

                // Left column: buttons, icons, fields.
                ColumnLayout {
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 560
                    spacing: 18

                    Text {
                        text: "Tema " + Theme.theme + " · destaque " + Theme.accent
                        color: Theme.foreground
                        font.family: Theme.fontFamily
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }

                    Column {
                        spacing: 10
                        Row {
                            spacing: 10
                            Button { text: "Salvar" }
                            Button { variant: "destructive"; text: "Excluir" }
                            Button { variant: "outline"; text: "Contorno" }
                            Button { variant: "secondary"; text: "Cancelar" }
                        }
                        Row {
                            spacing: 10
                            Button { variant: "ghost"; text: "Fantasma" }
                            Button { variant: "brand"; text: "Entrar" }
                            Button { text: "Salvando…"; enabled: false }
                        }
                    }

                    Grid {
                        columns: 8
                        spacing: 6
                        Repeater {
                            model: IconGlyphs.names
                            Rectangle {
                                required property string modelData
                                width: 64
                                height: 52
                                radius: 10
                                color: Theme.alpha(Theme.foreground, 0.04)
                                Column {
                                    anchors.centerIn: parent
                                    spacing: 4
                                    Icon {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        name: parent.parent.modelData
                                        size: 20
                                    }
                                    Text {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: parent.parent.modelData
                                        color: Theme.mutedForeground
                                        font.family: Theme.fontFamily
                                        font.pixelSize: 9
                                    }
                                }
                            }
                        }
                        Rectangle {
                            width: 64
                            height: 52
                            radius: 10
                            color: Theme.alpha(Theme.foreground, 0.04)
                            border.width: 1
                            border.color: Theme.alpha(Theme.destructive, 0.5)
                            Icon { anchors.centerIn: parent; name: "unknown"; size: 20 }
                        }
                    }

                    Row {
                        spacing: 8
                        IconButton { iconName: "settings"; text: "Configurações" }
                        IconButton { iconName: "search"; text: "Buscar" }
                        IconButton { iconName: "trash"; text: "Excluir"; enabled: false }
                        MoreActionsMenu { label: "Mais ações"; actions: gallery.actions }
                        Icon { name: "check"; size: 16; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                        Icon { name: "hash"; size: 18; color: Theme.mutedForeground; anchors.verticalCenter: parent.verticalCenter }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        FieldLabel { text: "NOME DE EXIBIÇÃO" }
                        FieldInput { Layout.fillWidth: true; placeholderText: "Como os outros veem você" }
                        FieldInput { Layout.fillWidth: true; text: "ana.souza"; focus: true }
                        InlineError { Layout.fillWidth: true; text: "Não foi possível salvar o perfil." }
                    }

                    GridLayout {
                        columns: 2
                        columnSpacing: 12
                        rowSpacing: 10
                        FieldLabel { text: "SAÍDA DE ÁUDIO" }
                        FieldLabel { text: "DISPOSITIVO AUSENTE / LISTA VAZIA" }
                        SelectMenu {
                            id: openSelect
                            Layout.preferredWidth: 270
                            label: "Saída"
                            options: gallery.devices
                            value: "usb"
                        }
                        SelectMenu {
                            Layout.preferredWidth: 270
                            label: "Entrada"
                            options: gallery.devices
                            value: "unplugged"
                        }
                        SelectMenu {
                            Layout.preferredWidth: 270
                            label: "Tema"
                            options: gallery.devices
                            value: "bt"
                            disabled: true
                        }
                        SelectMenu {
                            Layout.preferredWidth: 270
                            label: "Câmera"
                            options: []
                        }
                    }
                }

                // Right column: settings styles and an action-menu subject.
                ColumnLayout {
                    Layout.alignment: Qt.AlignTop
                    Layout.fillWidth: true
                    spacing: 18

                    SettingsGroup {
                        Layout.fillWidth: true
                        title: "Aparência"
                        SettingsRow {
                            title: "Mensagens compactas"
                            description: "Menos espaço entre as mensagens."
                            ToggleSwitch { checked: true }
                        }
                        SettingsRow {
                            title: "Reduzir animações"
                            ToggleSwitch { checked: false }
                        }
                        SettingsRow {
                            title: "Tamanho do texto"
                            description: "De 90 % a 115 %."
                            SliderControl { from: 90; to: 115; value: 105 }
                        }
                        SettingsRow {
                            title: "Notificações"
                            SegmentedControl {
                                value: "mentions"
                                options: [{ value: "all", label: "Todas" },
                                          { value: "mentions", label: "Menções" },
                                          { value: "none", label: "Nenhuma" }]
                            }
                        }
                    }

                    Row {
                        spacing: 16
                        Repeater {
                            model: [{ glass: true, label: "Painel de vidro" },
                                    { glass: false, label: "Sem transparência" }]
                            GlassPanel {
                                required property var modelData
                                width: 200
                                height: 120
                                backdrop: modelData.glass ? windowBackground : null
                                Text {
                                    anchors.centerIn: parent
                                    text: parent.parent.modelData.label
                                    color: Theme.foreground
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 14
                                }
                            }
                        }
                        LinearGradientFill {
                            width: 200
                            height: 120
                            radius: 16
                            angle: 100
                            from: Theme.card
                            to: Theme.alpha(Theme.primary, 0.15)
                        }
                    }

                    ActionContextMenu {
                        id: context
                        Layout.fillWidth: true
                        Layout.preferredHeight: 52
                        label: "Ações do canal"
                        actions: gallery.actions
                        Rectangle {
                            anchors.fill: parent
                            radius: Theme.radiusControl
                            color: Theme.accentColor
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                x: 14
                                spacing: 10
                                Icon { name: "hash"; size: 18; color: Theme.mutedForeground }
                                Text {
                                    text: "geral (clique com o botão direito)"
                                    color: Theme.foreground
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 14
                                }
                            }
                        }
                    }

                    ConfirmAction {
                        id: confirm
                        open: false
                        title: "Excluir canal"
                        description: "O canal #geral e todas as mensagens dele serão apagados."
                        actionLabel: "Excluir canal"
                        error: "Você não tem permissão para excluir este canal."
                    }
                }
            }
        }
    }

    readonly property var people: [
        { id: "p1", username: "ana", displayName: "Ana Admin", status: "online", role: "admin",
          nameColor: "cyan", nameEffect: "glow", createdAt: "2025-01-15T10:00:00Z" },
        { id: "p2", username: "bia", displayName: "Bia", status: "idle", nameColor: "violet",
          nameEffect: "gradient", nameFont: "serif" },
        { id: "p3", username: "caio", status: "dnd", nameColor: "rose", nameFont: "mono" },
        { id: "p4", username: "dani", displayName: "   ", status: "offline", nameColor: "gold",
          nameFont: "rounded" },
        { id: "p5", username: "élio", displayName: "Élio com um nome muito comprido que quebra em qualquer lugar",
          status: "away", avatar: "https://127.0.0.1:1/nao-carrega.png" },
    ]

    Component {
        id: peoplePage

        Item {
            Row {
                x: 24
                y: 24
                spacing: 40

                Column {
                    spacing: 20
                    width: 560

                    Text {
                        text: "Pessoas · tema " + Theme.theme + " · destaque " + Theme.accent
                        color: Theme.foreground
                        font.family: Theme.fontFamily
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }

                    // Avatars in the four sizes, each with a presence dot.
                    Row {
                        spacing: 18
                        Repeater {
                            model: ["sm", "md", "lg", "xl"]
                            UserAvatar {
                                anchors.bottom: parent.bottom
                                size: modelData
                                name: gallery.people[index].displayName || gallery.people[index].username
                                src: gallery.people[index].avatar || ""
                                status: gallery.people[index].status
                            }
                        }
                        UserAvatar { anchors.bottom: parent.bottom; name: "   " }
                        UserAvatar {
                            anchors.bottom: parent.bottom
                            name: "Élio"
                            src: "https://127.0.0.1:1/nao-carrega.png"
                            status: "dnd"
                        }
                    }

                    // Presence badges, others' and one's own.
                    Flow {
                        width: parent.width
                        spacing: 16
                        Repeater {
                            model: ["online", "idle", "dnd", "offline", "away"]
                            PresenceBadge { status: modelData }
                        }
                        PresenceBadge { status: "offline"; self: true }
                    }

                    // Styled names: fonts, colours, effects, and the fallbacks.
                    Column {
                        spacing: 10
                        width: parent.width
                        Repeater {
                            model: gallery.people
                            ProfileName {
                                width: 360
                                user: modelData
                                pixelSize: 18
                            }
                        }
                        ProfileName { user: ({}) ; pixelSize: 18 }
                    }
                }

                Item {
                    width: 340
                    height: 600
                }
            }

            UserProfileCard {
                user: gallery.people[0]
                anchor: Qt.rect(600, 120, 40, 40)
            }
        }
    }
}
