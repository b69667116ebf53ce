import QtQuick
import Veskar.Ui
import Veskar.App

// The running call at the foot of the sidebar: its state and channel, the retry and the hang-up,
// the quick controls for the screen share, the microphone and the playback, and a notice when
// something needs the user's attention. The host decides what "open room" and "open settings"
// do.
//
//     VoiceDock {
//         backdrop: background
//         onOpenRoom: sidebar.controller.openVoiceRoom()
//         onOpenSettings: sidebar.controller.settingsOpen = true
//     }
GlassPanel {
    id: dock
    objectName: "voiceDock"

    readonly property alias controller: controller
    readonly property color live: "#34D399"
    readonly property color danger: "#F87171"

    signal openRoom()
    signal openSettings()

    implicitHeight: column.implicitHeight + 24
    radius: 24
    outline: controller.alert === "error" ? Theme.alpha(danger, 0.6)
             : controller.alert === "muted" ? Theme.alpha(danger, 0.25)
             : Theme.alpha(Theme.foreground, 0.12)

    Accessible.role: Accessible.Pane
    Accessible.name: "Sessão de voz ativa"

    VoiceDockController {
        id: controller
        onOpenRoom: dock.openRoom()
        onOpenSettings: dock.openSettings()
    }

    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10

        // Status row.
        Item {
            width: parent.width
            height: 42

            Pressable {
                id: roomButton
                objectName: "voiceDockRoom"
                anchors.left: parent.left
                anchors.right: actions.left
                anchors.rightMargin: 4
                height: parent.height
                Accessible.role: Accessible.Button
                Accessible.name: controller.statusWord + ": " + VoiceStore.channelName
                Accessible.description: "Abrir a sala de voz"
                Accessible.onPressAction: roomButton.click()
                onClicked: dock.openRoom()

                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: roomButton.hovered ? Theme.alpha(Theme.foreground, 0.05) : "transparent"
                    FocusRing { visible: roomButton.visualFocus; controlRadius: 12 }
                }
                Column {
                    x: 6
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 12
                    spacing: 2

                    Row {
                        width: parent.width
                        spacing: 6
                        LiveWave {
                            id: wave
                            anchors.verticalCenter: parent.verticalCenter
                            color: controller.failed ? dock.danger : dock.live
                            running: !controller.failed
                        }
                        Text {
                            objectName: "voiceDockStatus"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth,
                                            parent.width - wave.width - parent.spacing)
                            elide: Text.ElideRight
                            text: controller.statusWord
                            color: controller.failed ? dock.danger : dock.live
                            font.family: Theme.fontFamily
                            font.pixelSize: 10
                            font.weight: Font.Bold
                            font.letterSpacing: 0.3
                            textFormat: Text.PlainText
                        }
                    }
                    Text {
                        width: parent.width
                        text: VoiceStore.channelName
                        color: Theme.mutedForeground
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                }
            }

            Row {
                id: actions
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                Pressable {
                    id: retry
                    objectName: "voiceDockRetry"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: controller.failed
                    width: retryText.implicitWidth + 20
                    height: 28
                    text: "Tentar"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Tentar conectar novamente"
                    Accessible.focusable: true
                    Accessible.onPressAction: retry.click()
                    onClicked: VoiceStore.retry()

                    Rectangle {
                        anchors.fill: parent
                        radius: 10
                        color: retry.hovered ? Theme.alpha(Theme.foreground, 0.1)
                                             : Theme.alpha(Theme.foreground, 0.05)
                        border.width: 1
                        border.color: Theme.alpha(Theme.foreground, 0.14)
                        FocusRing { visible: retry.visualFocus; controlRadius: 10 }
                    }
                    Text {
                        id: retryText
                        anchors.centerIn: parent
                        text: retry.text
                        color: Theme.foreground
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        textFormat: Text.PlainText
                    }
                }

                Pressable {
                    id: hangUp
                    objectName: "voiceDockLeave"
                    width: 36
                    height: 36
                    Accessible.role: Accessible.Button
                    Accessible.name: "Desconectar da voz"
                    Accessible.focusable: true
                    Accessible.onPressAction: hangUp.click()
                    onClicked: VoiceStore.leave()

                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: hangUp.hovered ? Theme.alpha(dock.danger, 0.12)
                                              : Theme.alpha(Theme.foreground, 0.05)
                        FocusRing { visible: hangUp.visualFocus; controlRadius: 12 }
                    }
                    Icon {
                        anchors.centerIn: parent
                        name: "phoneOff"
                        size: 18
                        color: hangUp.hovered ? dock.danger : Theme.mutedForeground
                    }
                }
            }
        }

        // Quick controls.
        Row {
            id: quick
            width: parent.width
            spacing: 6

            // Three fixed places, so a button keeps its focus while its state changes.
            Repeater {
                model: 3

                Pressable {
                    id: quickButton
                    required property int index
                    readonly property var modelData: controller.controls[index] || ({})
                    readonly property color ink: modelData.tone === "accent" ? Theme.primary
                                                 : modelData.tone === "danger" ? dock.danger
                                                 : quickButton.hovered && enabled ? Theme.foreground
                                                 : Theme.mutedForeground
                    objectName: "voiceDock_" + modelData.key
                    width: (quick.width - 2 * quick.spacing) / 3
                    height: 52
                    enabled: modelData.enabled
                    opacity: enabled ? 1 : 0.35
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.name
                    Accessible.description: [modelData.opensDialog ? "Abre um diálogo" : "",
                                             modelData.busy ? "Aguarde…" : ""]
                                            .filter(t => t.length > 0).join(". ")
                    Accessible.checkable: modelData.checkable
                    Accessible.checked: modelData.checked
                    Accessible.pressed: modelData.checked
                    Accessible.focusable: true
                    Accessible.onPressAction: quickButton.click()
                    onClicked: controller.press(modelData.key)

                    Rectangle {
                        anchors.fill: parent
                        radius: 14
                        color: {
                            const tone = quickButton.modelData.tone
                            if (tone === "accent")
                                return Theme.alpha(Theme.primary, 0.14)
                            if (tone === "danger")
                                return Theme.alpha(dock.danger, 0.12)
                            const lit = quickButton.hovered && quickButton.enabled
                            return Theme.alpha(Theme.foreground, lit ? 0.08 : 0.04)
                        }
                        border.width: 1
                        border.color: quickButton.modelData.tone === "accent"
                                      ? Theme.alpha(Theme.primary, 0.35)
                                      : quickButton.modelData.tone === "danger"
                                        ? Theme.alpha(dock.danger, 0.3)
                                        : Theme.alpha(Theme.foreground, 0.06)
                        FocusRing { visible: quickButton.visualFocus; controlRadius: 14 }
                    }
                    Column {
                        anchors.centerIn: parent
                        spacing: 4
                        Icon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: quickButton.modelData.icon
                            size: 18
                            color: quickButton.ink
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(implicitWidth, quickButton.width - 8)
                            text: quickButton.modelData.label
                            color: quickButton.ink
                            font.family: Theme.fontFamily
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                        }
                    }
                }
            }
        }

        // Notice row.
        Pressable {
            id: notice
            objectName: "voiceDockNotice"
            width: parent.width
            height: visible ? 36 : 0
            visible: controller.noticeShown
            Accessible.role: Accessible.Button
            Accessible.name: controller.noticeText
            Accessible.focusable: true
            Accessible.onPressAction: notice.click()
            onClicked: controller.activateNotice()

            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Theme.alpha(dock.danger, notice.hovered ? 0.16 : 0.1)
                border.width: 1
                border.color: Theme.alpha(dock.danger, 0.3)
                FocusRing { visible: notice.visualFocus; controlRadius: 12 }
            }
            Icon {
                id: noticeIcon
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                name: controller.noticeIcon
                size: 16
                color: Qt.rgba(252 / 255, 165 / 255, 165 / 255, 1)
            }
            Text {
                anchors.left: noticeIcon.right
                anchors.leftMargin: 8
                anchors.right: chevron.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                text: controller.noticeText
                color: Qt.rgba(252 / 255, 165 / 255, 165 / 255, 1)
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            Icon {
                id: chevron
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron"
                size: 14
                color: Qt.rgba(252 / 255, 165 / 255, 165 / 255, 1)
            }
        }
    }
}
