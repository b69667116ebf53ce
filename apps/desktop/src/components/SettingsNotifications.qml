import QtQuick
import QtQuick.Templates as T
import Veskar.Ui
import Veskar.App

// "Notificações": which messages alert, system notifications, the message tone and its volume,
// and the system permission.
Column {
    id: root

    required property SettingsController settings
    readonly property var prefs: settings.preferences

    spacing: 24

    SettingsGroup {
        width: parent.width
        title: "Mensagens"
        SettingsRow {
            title: "Receber avisos"
            SegmentedControl {
                accessibleName: "Receber avisos"
                value: root.prefs.notificationMode
                options: [{ value: "all", label: "Todas" }, { value: "mentions", label: "Menções" },
                          { value: "none", label: "Nenhuma" }]
                onValueChange: value => root.settings.setPreference("notificationMode", value)
            }
        }
        SettingsRow {
            title: "Notificações do sistema"
            description: "Exibe avisos mesmo com o aplicativo em segundo plano."
            ToggleSwitch {
                checked: root.prefs.desktopNotifications
                Accessible.name: "Notificações do sistema"
                onToggled: root.settings.setPreference("desktopNotifications", checked)
            }
        }
        SettingsRow {
            title: "Som de nova mensagem"
            description: "Toca um aviso curto para novas mensagens."
            ToggleSwitch {
                objectName: "messageSoundsSwitch"
                checked: root.prefs.messageSounds
                Accessible.name: "Som de nova mensagem"
                onToggled: root.settings.setPreference("messageSounds", checked)
            }
        }
        SettingsRow {
            objectName: "notificationVolumeRow"
            visible: root.prefs.messageSounds
            title: "Volume dos avisos"
            description: root.prefs.notificationVolume + "%"
            SliderControl {
                from: 0
                to: 100
                stepSize: 1
                snapMode: T.Slider.SnapAlways
                value: root.prefs.notificationVolume
                Accessible.name: "Volume dos avisos"
                onMoved: root.settings.setPreference("notificationVolume", Math.round(value))
            }
        }
    }

    Pressable {
        id: permission
        objectName: "notificationPermissionButton"
        width: parent.width
        height: 64
        text: "Verificar permissão do sistema"
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.focusable: true
        Accessible.onPressAction: permission.click()
        onClicked: root.settings.checkNotificationPermission()
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: permission.hovered ? Theme.alpha(Theme.foreground, 0.06)
                                      : Theme.alpha(Theme.foreground, 0.03)
            border.width: 1
            border.color: Theme.alpha(Theme.border, 0.8)
            FocusRing { visible: permission.visualFocus; controlRadius: 14 }
        }
        Rectangle {
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: 10
            color: Theme.alpha(Theme.primary, 0.14)
            StrokeIcon { anchors.centerIn: parent; name: "bell"; size: 18; color: Theme.primary }
        }
        Column {
            x: 62
            anchors.verticalCenter: parent.verticalCenter
            Text {
                text: "Verificar permissão do sistema"
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
                color: Theme.foreground
            }
            Text {
                text: "O Windows pode bloquear avisos até você permitir."
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.mutedForeground
            }
        }
        StrokeIcon {
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron"
            size: 16
            color: Theme.mutedForeground
        }
    }

    SettingsStatusBox { settings: root.settings }
}
