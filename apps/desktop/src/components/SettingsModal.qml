import QtQuick
import QtQuick.Window
import Veskar.Ui
import Veskar.App

// The settings dialog: the profile (saved with its own button) and the preferences (applied at
// once), one section at a time beside the navigation. Made by its host while it shows; `close`
// asks the host to take it away.
Modal {
    id: dialog
    objectName: "settingsModal"

    open: true
    wide: true
    title: "Configurações"
    description: "Seu espaço, do seu jeito."

    readonly property alias controller: dialogSettings

    // Closing frees the microphone before the host takes the dialog away.
    function requestClose() {
        dialogSettings.stopMicrophoneTest()
        dialog.close()
    }

    SettingsController {
        id: dialogSettings
        objectName: "settingsController"
        appearance: Appearance
    }

    readonly property var sections: [
        { group: "Conta", id: "profile", label: "Perfil", icon: "users",
          title: "Meu perfil", description: "Como as pessoas enxergam você no VESKAR." },
        { group: "Aplicativo", id: "appearance", label: "Aparência", icon: "palette",
          title: "Aparência", description: "Deixe o aplicativo confortável para você." },
        { group: "Aplicativo", id: "notifications", label: "Notificações", icon: "bell",
          title: "Notificações", description: "Escolha o que merece chamar sua atenção." },
        { group: "Aplicativo", id: "voice", label: "Voz e áudio", icon: "speaker",
          title: "Voz e áudio", description: "Configure seus dispositivos e melhore a captação." },
        { group: "Aplicativo", id: "shortcuts", label: "Atalhos", icon: "keyboard",
          title: "Atalhos",
          description: "Comandos rápidos para navegar sem tirar a mão do teclado." }
    ]
    readonly property var shown: sections.find(s => s.id === dialogSettings.section) || sections[0]

    Item {
        width: parent.width
        height: Math.min(620, (dialog.Window.window ? dialog.Window.window.height : 760) - 140)

        // Navigation
        Column {
            id: navigation
            width: 220
            height: parent.height
            spacing: 4
            Accessible.role: Accessible.PageTabList
            Accessible.name: "Seções de configurações"

            Repeater {
                model: dialog.sections
                delegate: Column {
                    required property var modelData
                    required property int index
                    width: navigation.width
                    spacing: 4

                    Text {
                        visible: index === 0 || dialog.sections[index - 1].group !== modelData.group
                        topPadding: index === 0 ? 0 : 10
                        leftPadding: 10
                        text: modelData.group.toUpperCase()
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.6
                        color: Theme.mutedForeground
                    }
                    Pressable {
                        id: item
                        objectName: "settingsNav-" + modelData.id
                        readonly property bool current: dialogSettings.section === modelData.id
                        width: parent.width
                        height: 40
                        text: modelData.label
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.label
                        Accessible.selected: current
                        Accessible.focusable: true
                        Accessible.onPressAction: item.click()
                        onClicked: dialogSettings.section = modelData.id

                        Rectangle {
                            anchors.fill: parent
                            radius: 10
                            color: item.current ? Theme.alpha(Theme.primary, 0.12)
                                   : item.hovered ? Theme.alpha(Theme.foreground, 0.05)
                                                  : "transparent"
                            FocusRing { visible: item.visualFocus; controlRadius: 10 }
                        }
                        StrokeIcon {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            name: modelData.icon
                            size: 18
                            color: item.current ? Theme.primary : Theme.mutedForeground
                        }
                        Text {
                            x: 40
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.label
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            font.weight: item.current ? Font.DemiBold : Font.Medium
                            color: item.current ? Theme.foreground : Theme.mutedForeground
                        }
                        StrokeIcon {
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron"
                            size: 14
                            color: Theme.alpha(Theme.mutedForeground, 0.5)
                        }
                    }
                }
            }
        }
        Row {
            anchors.bottom: parent.bottom
            x: 10
            spacing: 10
            StrokeIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "shield"
                size: 16
                color: Theme.mutedForeground
            }
            Column {
                Text {
                    text: "Comunidade privada"
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.foreground
                }
                Text {
                    text: "Dados no seu servidor"
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    color: Theme.mutedForeground
                }
            }
        }

        // Content
        Flickable {
            id: content
            objectName: "settingsContent"
            x: navigation.width + 24
            width: parent.width - x
            height: parent.height
            contentHeight: page.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            // The voice section's message box sits at its end: a new message is scrolled into
            // view (also as the box appears and takes its height), so that pressing "Testar
            // microfone" shows why it failed.
            property bool revealEnd: false
            function showEnd() { contentY = Math.max(0, contentHeight - height) }
            onContentHeightChanged: if (revealEnd) showEnd()
            Timer {
                id: revealWindow
                interval: 400
                onTriggered: content.revealEnd = false
            }
            Connections {
                target: dialogSettings
                function onStatusChanged() {
                    if (dialogSettings.section === "voice" && dialogSettings.status.length > 0) {
                        content.revealEnd = true
                        content.showEnd()
                        revealWindow.restart()
                    }
                }
            }

            Column {
                id: page
                width: content.width - 12
                spacing: 20
                opacity: 1

                Row {
                    spacing: 12
                    Rectangle {
                        width: 40
                        height: 40
                        radius: 12
                        color: Theme.alpha(Theme.primary, 0.14)
                        StrokeIcon {
                            anchors.centerIn: parent
                            name: dialog.shown.icon
                            size: 20
                            color: Theme.primary
                        }
                    }
                    Column {
                        Text {
                            text: dialog.shown.title
                            font.family: Theme.fontFamily
                            font.pixelSize: 18
                            font.weight: Font.Bold
                            color: Theme.foreground
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            text: dialog.shown.description
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            color: Theme.mutedForeground
                        }
                    }
                }

                Loader {
                    id: sectionLoader
                    width: page.width
                    sourceComponent: {
                        switch (dialogSettings.section) {
                        case "appearance": return appearancePage
                        case "notifications": return notificationsPage
                        case "voice": return voicePage
                        case "shortcuts": return shortcutsPage
                        default: return profilePage
                        }
                    }
                    onLoaded: {
                        content.contentY = 0
                        enter.restart()
                    }
                    NumberAnimation {
                        id: enter
                        target: sectionLoader
                        property: "opacity"
                        from: 0
                        to: 1
                        duration: Theme.duration(180)
                    }
                }
            }
        }
        ViewScrollBar {
            anchors.right: content.right
            anchors.top: content.top
            anchors.bottom: content.bottom
            flickable: content
        }
    }

    Component { id: profilePage; SettingsProfile { settings: dialogSettings } }
    Component { id: appearancePage; SettingsAppearance { settings: dialogSettings } }
    Component { id: notificationsPage; SettingsNotifications { settings: dialogSettings } }
    Component { id: voicePage; SettingsVoice { settings: dialogSettings } }
    Component { id: shortcutsPage; SettingsShortcuts {} }
}
