import QtQuick
import QtQuick.Templates as T
import Veskar.Ui
import Veskar.App

// "Voz e áudio": the microphone and output devices, the call's volumes and the capture
// processing, each applied the moment it changes (the running call follows at once).
Column {
    id: root

    required property SettingsController settings
    readonly property var prefs: settings.preferences

    spacing: 24

    SettingsGroup {
        width: parent.width
        title: "Dispositivos"
        SettingsRow {
            title: "Microfone"
            description: "Dispositivo de entrada"
            implicitHeight: 72
            SelectMenu {
                objectName: "inputDeviceMenu"
                implicitWidth: 260
                label: "Microfone"
                unavailableLabel: "Microfone indisponível"
                value: root.prefs.inputDeviceId
                options: root.settings.inputOptions
                onValueChange: value => root.settings.setPreference("inputDeviceId", value)
            }
        }
        SettingsRow {
            title: "Saída"
            description: "Fones ou alto-falantes"
            implicitHeight: 72
            SelectMenu {
                objectName: "outputDeviceMenu"
                implicitWidth: 260
                label: "Saída de áudio"
                unavailableLabel: "Saída indisponível"
                value: root.prefs.outputDeviceId
                options: root.settings.outputOptions
                onValueChange: value => root.settings.setPreference("outputDeviceId", value)
            }
        }
    }

    SettingsGroup {
        width: parent.width
        title: "Volumes da chamada"
        Repeater {
            model: [{ field: "microphoneVolume", title: "Volume do microfone" },
                    { field: "outputVolume", title: "Volume dos fones / saída" }]
            delegate: SettingsRow {
                required property var modelData
                title: modelData.title
                description: root.prefs[modelData.field] + "%"
                SliderControl {
                    from: 0
                    to: 300
                    stepSize: 1
                    snapMode: T.Slider.SnapAlways
                    value: root.prefs[modelData.field]
                    Accessible.name: modelData.title
                    onMoved: root.settings.setPreference(modelData.field, Math.round(value))
                }
            }
        }
        Text {
            width: parent.width
            padding: 12
            text: "100% mantém o volume original. Acima disso amplifica e pode distorcer. Comece baixo; estes controles não alteram o volume do Windows."
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.mutedForeground
            wrapMode: Text.Wrap
        }
    }

    SettingsGroup {
        width: parent.width
        title: "Teste do microfone"
        Row {
            x: 16
            width: parent.width - 32
            spacing: 16
            topPadding: 16
            bottomPadding: 12
            Rectangle {
                id: meter
                objectName: "microphoneMeter"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - testButton.width - 16
                height: 8
                radius: 4
                color: Qt.rgba(0, 0, 0, 0.25)
                Accessible.role: Accessible.ProgressBar
                Accessible.name: "Nível do microfone: " + root.settings.level + "%"
                Rectangle {
                    width: parent.width * root.settings.level / 100
                    height: parent.height
                    radius: 4
                    color: Qt.rgba(52 / 255, 211 / 255, 153 / 255, 1)
                    Behavior on width { NumberAnimation { duration: Theme.duration(150) } }
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: -3
                        radius: 7
                        z: -1
                        color: Qt.rgba(52 / 255, 211 / 255, 153 / 255, 0.25)
                    }
                }
            }
            Pressable {
                id: testButton
                objectName: "microphoneTestButton"
                width: testLabel.implicitWidth + 28
                height: 36
                text: root.settings.testing ? "Parar teste" : "Testar microfone"
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.focusable: true
                Accessible.onPressAction: testButton.click()
                onClicked: root.settings.toggleMicrophoneTest()
                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: root.settings.testing ? Qt.rgba(248 / 255, 113 / 255, 113 / 255, 0.1)
                                                 : Theme.alpha(Theme.primary, 0.14)
                    FocusRing { visible: testButton.visualFocus; controlRadius: 10 }
                }
                Text {
                    id: testLabel
                    anchors.centerIn: parent
                    text: testButton.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: root.settings.testing ? Qt.rgba(252 / 255, 165 / 255, 165 / 255, 1)
                                                 : Theme.primary
                }
            }
        }
        Text {
            width: parent.width
            leftPadding: 16
            rightPadding: 16
            bottomPadding: 12
            text: "O áudio fica somente no seu dispositivo durante o teste."
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.mutedForeground
            wrapMode: Text.Wrap
        }
    }

    SettingsGroup {
        width: parent.width
        title: "Processamento"
        Repeater {
            model: [
                { field: "noiseSuppression", title: "Supressão de ruído",
                  description: "Reduz ventilador e sons constantes ao redor." },
                { field: "echoCancellation", title: "Cancelamento de eco",
                  description: "Evita que a voz dos outros volte pelo seu microfone." },
                { field: "autoGainControl", title: "Ajuste automático de ganho",
                  description: "Equilibra automaticamente o volume da sua voz." }
            ]
            delegate: SettingsRow {
                required property var modelData
                title: modelData.title
                description: modelData.description
                ToggleSwitch {
                    checked: root.prefs[modelData.field]
                    Accessible.name: modelData.title
                    onToggled: root.settings.setPreference(modelData.field, checked)
                }
            }
        }
    }

    SettingsStatusBox { settings: root.settings }
}
