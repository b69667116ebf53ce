import QtQuick
import QtQuick.Templates as T
import Veskar.Ui
import Veskar.App

// "Aparência": theme, accent colour, message density, text size and reduced motion, each applied
// the moment it is chosen.
Column {
    id: root

    required property SettingsController settings
    readonly property var prefs: settings.preferences

    spacing: 24

    SettingsGroup {
        width: parent.width
        title: "Tema"
        Row {
            id: themes
            x: 12
            width: parent.width - 24
            spacing: 12
            topPadding: 12
            bottomPadding: 12
            Repeater {
                model: [
                    { value: "system", label: "Sistema" },
                    { value: "midnight", label: "Meia-noite",
                      bands: [Qt.rgba(9/255,16/255,29/255,1), Qt.rgba(17/255,26/255,43/255,1), Qt.rgba(11/255,19/255,34/255,1), Qt.rgba(18/255,27/255,43/255,1)] },
                    { value: "graphite", label: "Grafite",
                      bands: [Qt.rgba(32/255,33/255,36/255,1), Qt.rgba(23/255,24/255,26/255,1), Qt.rgba(34/255,35/255,38/255,1), Qt.rgba(29/255,30/255,32/255,1)] },
                    { value: "light", label: "Claro",
                      bands: [Qt.rgba(243/255,246/255,250/255,1), Qt.rgba(228/255,233/255,240/255,1), Qt.rgba(1,1,1,1), Qt.rgba(237/255,241/255,246/255,1)] }
                ]
                delegate: Pressable {
                    id: card
                    required property var modelData
                    readonly property bool current: root.prefs.theme === modelData.value
                    objectName: "themeCard-" + modelData.value
                    width: (themes.width - 36) / 4
                    height: 64 + 40
                    text: modelData.label
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.checkable: true
                    Accessible.checked: current
                    Accessible.focusable: true
                    Accessible.onPressAction: card.click()
                    onClicked: root.settings.setPreference("theme", modelData.value)

                    Rectangle {
                        anchors.fill: parent
                        radius: 14
                        color: card.current ? Theme.alpha(Theme.primary, 0.07) : "transparent"
                        border.width: 1
                        border.color: card.current ? Theme.alpha(Theme.primary, 0.5)
                                                   : Theme.alpha(Theme.border, 0.8)
                        FocusRing { visible: card.visualFocus; controlRadius: 14 }
                    }
                    Rectangle {
                        id: preview
                        x: 8
                        y: 8
                        width: parent.width - 16
                        height: 64
                        radius: 10
                        clip: true
                        border.width: 1
                        border.color: card.modelData.value === "light" ? Qt.rgba(0, 0, 0, 0.1)
                                                                       : Qt.rgba(1, 1, 1, 0.1)
                        color: card.modelData.bands ? card.modelData.bands[0] : "#111827"
                        Row {
                            visible: !!card.modelData.bands
                            anchors.fill: parent
                            anchors.margins: 4
                            Rectangle { width: parent.width * 0.25; height: parent.height; color: card.modelData.bands ? card.modelData.bands[1] : "transparent" }
                            Rectangle { width: parent.width * 0.55; height: parent.height; color: card.modelData.bands ? card.modelData.bands[2] : "transparent" }
                            Rectangle { width: parent.width * 0.20; height: parent.height; color: card.modelData.bands ? card.modelData.bands[3] : "transparent" }
                        }
                        // "Sistema": dark and light split along a diagonal.
                        Rectangle {
                            visible: !card.modelData.bands
                            width: parent.width * 2
                            height: parent.height * 3
                            x: parent.width / 2
                            y: -parent.height
                            rotation: 20
                            transformOrigin: Item.Left
                            color: "#F4F7FB"
                        }
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 64 + 14
                        text: card.modelData.label
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: card.current ? Theme.foreground : Theme.mutedForeground
                    }
                    Rectangle {
                        visible: card.current
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 4
                        width: 20
                        height: 20
                        radius: 10
                        color: Theme.primary
                        StrokeIcon {
                            anchors.centerIn: parent
                            name: "check"
                            size: 12
                            color: Theme.primaryForeground
                        }
                    }
                }
            }
        }
    }

    SettingsGroup {
        width: parent.width
        title: "Cor de destaque"
        Row {
            x: 16
            spacing: 14
            topPadding: 14
            bottomPadding: 14
            Repeater {
                model: [{ key: "cyan", color: "#06B6D4" }, { key: "violet", color: "#8B5CF6" },
                        { key: "blue", color: "#3B82F6" }, { key: "rose", color: "#F43F5E" }]
                delegate: Pressable {
                    id: swatch
                    required property var modelData
                    readonly property bool current: root.prefs.accent === modelData.key
                    objectName: "accent-" + modelData.key
                    width: 40
                    height: 40
                    scale: hovered ? 1.05 : 1
                    text: "Usar destaque " + modelData.key
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.checkable: true
                    Accessible.checked: current
                    Accessible.focusable: true
                    Accessible.onPressAction: swatch.click()
                    onClicked: root.settings.setPreference("accent", modelData.key)
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: -4
                        radius: width / 2
                        visible: swatch.current
                        color: Qt.rgba(1, 1, 1, 0.08)
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 20
                        color: swatch.modelData.color
                        border.width: swatch.current ? 2 : 0
                        border.color: "white"
                        FocusRing { visible: swatch.visualFocus; controlRadius: 20 }
                    }
                    StrokeIcon {
                        visible: swatch.current
                        anchors.centerIn: parent
                        name: "check"
                        size: 16
                        color: "white"
                    }
                }
            }
        }
    }

    SettingsGroup {
        width: parent.width
        title: "Leitura e movimento"
        SettingsRow {
            title: "Densidade das mensagens"
            SegmentedControl {
                accessibleName: "Densidade das mensagens"
                value: root.prefs.compact ? "compact" : "comfortable"
                options: [{ value: "comfortable", label: "Confortável" },
                          { value: "compact", label: "Compacta" }]
                onValueChange: value => root.settings.setPreference("compact", value === "compact")
            }
        }
        SettingsRow {
            title: "Tamanho do texto"
            description: root.prefs.fontScale + "%"
            SliderControl {
                objectName: "fontScaleSlider"
                from: 90
                to: 115
                stepSize: 1
                snapMode: T.Slider.SnapAlways
                value: root.prefs.fontScale
                Accessible.name: "Tamanho do texto"
                onMoved: root.settings.setPreference("fontScale", Math.round(value))
            }
        }
        SettingsRow {
            title: "Reduzir animações"
            description: "Diminui movimentos decorativos e transições."
            ToggleSwitch {
                checked: root.prefs.reducedMotion
                Accessible.name: "Reduzir animações"
                onToggled: root.settings.setPreference("reducedMotion", checked)
            }
        }
    }
}
