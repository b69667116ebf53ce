import QtQuick
import QtQuick.Window
import Veskar.Ui
import Veskar.App

// The call of a voice channel, in the chat screen's main area: the header with the connection
// pill, the orb and the count of people, the error panel, every live screen share, the people's
// tiles, and the control bar at the foot. Opening it joins the channel; leaving it keeps the
// call. `hungUp` asks the chat screen to go on after the user left the call.
Item {
    id: room
    objectName: "voiceRoom"

    property var channel
    // A narrow window keeps the channels in a drawer; the header's menu button opens it.
    property bool narrow: false
    signal hungUp()
    signal openChannels()

    readonly property real windowWidth: Window.window ? Window.window.width : width
    readonly property bool showsScreens: call.screens.count > 0
    // Viewers in their theater layer: Escape belongs to them first.
    property int theaters: 0

    VoiceRoomController {
        id: call
        objectName: "voiceRoomController"
        channel: room.channel
        operations: hostWindow
        onHungUp: room.hungUp()
    }
    VoiceDockController {
        id: quickControls
    }
    HostWindow {
        id: hostWindow
        window: room.Window.window
    }

    // The call expanded over the whole window: the title bar hides while this is set.
    Shortcut {
        sequence: "Esc"
        enabled: call.expanded && room.theaters === 0 && !card.active
                 && !VoiceStore.shareSettingsOpen
        onActivated: call.setExpanded(false)
    }

    component Caption: Text {
        font.family: Theme.fontFamily
        font.pixelSize: 13
        color: Theme.mutedForeground
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    // ---- Header
    Rectangle {
        id: header
        objectName: "voiceHeader"
        width: parent.width
        height: 56
        color: "transparent"

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.alpha(Theme.border, 0.7)
        }

        Row {
            id: titleRow
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            width: parent.width - 40 - pill.width - 12

            IconButton {
                objectName: "openChannelsButton"
                visible: room.narrow
                anchors.verticalCenter: parent.verticalCenter
                iconName: "menu"
                text: "Abrir canais"
                onClicked: room.openChannels()
            }
            StrokeIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "volume"
                size: 18
                color: Theme.mutedForeground
            }
            Text {
                id: headerName
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, titleRow.width - 28 - (room.narrow ? 46 : 0)
                                - (roomLabel.visible ? roomLabel.implicitWidth + 21 : 0))
                text: call.channelName
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                color: Theme.foreground
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            Rectangle {
                visible: roomLabel.visible
                anchors.verticalCenter: parent.verticalCenter
                width: 1
                height: 18
                color: Theme.border
            }
            Text {
                id: roomLabel
                visible: room.windowWidth > 520
                anchors.verticalCenter: parent.verticalCenter
                text: "Sala de voz"
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.mutedForeground
            }
        }

        Rectangle {
            id: pill
            objectName: "connectionPill"
            readonly property color tone: call.pillTone === "green" ? "#34D399"
                                          : call.pillTone === "red" ? "#FB7185"
                                                                          : Theme.mutedForeground
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(pillText.implicitWidth + 30, header.width / 2)
            height: 26
            radius: 13
            color: Theme.alpha(tone, 0.12)
            border.width: 1
            border.color: Theme.alpha(tone, 0.35)
            Accessible.role: Accessible.StaticText
            Accessible.name: pillText.text

            Rectangle {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 7
                height: 7
                radius: 3.5
                color: pill.tone
            }
            Text {
                id: pillText
                x: 22
                width: parent.width - 30
                anchors.verticalCenter: parent.verticalCenter
                text: call.pillText
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: pill.tone
                elide: Text.ElideRight
            }
        }
    }

    // ---- Content
    Flickable {
        id: scroller
        anchors.top: header.bottom
        anchors.bottom: controls.top
        anchors.bottomMargin: 8
        width: parent.width
        contentWidth: width
        contentHeight: content.implicitHeight + 2 * content.y
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            objectName: "voiceContent"
            readonly property real maxWidth: room.showsScreens ? 1152 : 768
            width: Math.min(scroller.width - 32, maxWidth)
            x: (scroller.width - width) / 2
            y: room.showsScreens ? 16 : 40
            spacing: 16

            Flow {
                id: viewButtons
                readonly property real needed: expandCallButton.implicitWidth
                                               + startAudioButton.implicitWidth + spacing
                width: Math.min(parent.width, needed)
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8

                Button {
                    id: expandCallButton
                    objectName: "expandCallButton"
                    variant: "outline"
                    height: 34
                    font.pixelSize: 13
                    text: call.expanded ? "Sair da tela cheia · Esc" : "Tela cheia"
                    Accessible.checkable: true
                    Accessible.checked: call.expanded
                    onClicked: call.setExpanded(!call.expanded)
                }
                Button {
                    id: startAudioButton
                    objectName: "startAudioButton"
                    variant: "outline"
                    height: 34
                    font.pixelSize: 13
                    text: "Ativar reprodução de áudio"
                    onClicked: call.startAudio()
                }
            }

            Text {
                objectName: "voiceLocalError"
                width: parent.width
                visible: call.localError.length > 0
                text: call.localError
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.inlineError
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            Text {
                width: parent.width
                visible: call.connected && !VoiceStore.canListen
                text: "Sua reprodução de áudio foi suspensa por um administrador."
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.pixelSize: 13
                color: Theme.inlineError
                wrapMode: Text.Wrap
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            Rectangle {
                visible: call.connected && !VoiceStore.canPublish
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, listenOnly.implicitWidth + 28)
                height: listenOnly.implicitHeight + 16
                radius: 10
                color: Theme.alpha(Theme.foreground, 0.05)
                border.width: 1
                border.color: Theme.alpha(Theme.border, 0.8)
                Caption {
                    id: listenOnly
                    anchors.centerIn: parent
                    width: parent.width - 28
                    horizontalAlignment: Text.AlignHCenter
                    text: "Seu cargo permite apenas ouvir nesta sala."
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            // The orb: a ring grows out of it while the call is live.
            Item {
                visible: !room.showsScreens
                anchors.horizontalCenter: parent.horizontalCenter
                width: 112
                height: 112

                Rectangle {
                    id: ring
                    anchors.centerIn: parent
                    width: 80
                    height: 80
                    radius: 24
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.primary
                    opacity: 0
                    visible: call.connected
                    SequentialAnimation {
                        running: ring.visible && !Theme.reducedMotion
                        loops: Animation.Infinite
                        ParallelAnimation {
                            NumberAnimation { target: ring; property: "scale"; from: 1; to: 1.35; duration: 1800; easing.type: Easing.OutCubic }
                            NumberAnimation { target: ring; property: "opacity"; from: 0.7; to: 0; duration: 1800; easing.type: Easing.OutCubic }
                        }
                    }
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 80
                    height: 80
                    radius: 24
                    color: Theme.primary
                    StrokeIcon {
                        anchors.centerIn: parent
                        name: "volume"
                        size: 34
                        color: Theme.primaryForeground
                    }
                }
            }

            Text {
                objectName: "voiceTitle"
                visible: !room.showsScreens
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: call.channelName
                font.family: Theme.fontFamily
                font.pixelSize: 26
                font.weight: Font.Bold
                color: Theme.foreground
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Caption {
                objectName: "voiceSubtitle"
                visible: !room.showsScreens
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: call.subtitle
                font.pixelSize: 14
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // The session's failure with the recovery that fits it.
            Rectangle {
                id: errorPanel
                objectName: "voiceErrorPanel"
                visible: call.errorShown
                readonly property color tint: call.errorTone === "amber" ? "#F59E0B"
                                              : call.errorTone === "accent" ? Theme.primary
                                                                                  : "#F43F5E"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 560)
                height: errorColumn.implicitHeight + 32
                radius: 14
                color: Theme.alpha(tint, 0.1)
                border.width: 1
                border.color: Theme.alpha(tint, 0.4)
                Accessible.role: Accessible.AlertMessage
                Accessible.name: call.errorTitle + ". " + call.errorText

                Row {
                    x: 16
                    y: 16
                    spacing: 12
                    width: parent.width - 32

                    Rectangle {
                        width: 36
                        height: 36
                        radius: 10
                        color: Theme.alpha(errorPanel.tint, 0.18)
                        StrokeIcon {
                            anchors.centerIn: parent
                            name: call.errorIcon
                            size: 18
                            color: errorPanel.tint
                        }
                    }
                    Column {
                        id: errorColumn
                        width: parent.width - 48
                        spacing: 6

                        Text {
                            width: parent.width
                            text: call.errorTitle
                            font.family: Theme.fontFamily
                            font.pixelSize: 15
                            font.weight: Font.Bold
                            color: Theme.foreground
                            wrapMode: Text.Wrap
                        }
                        Caption {
                            width: parent.width
                            text: call.errorText
                        }
                        Row {
                            spacing: 8
                            topPadding: 4
                            Button {
                                objectName: "errorActionButton"
                                height: 34
                                font.pixelSize: 13
                                text: call.errorAction
                                enabled: call.errorActionEnabled
                                onClicked: call.runErrorAction()
                            }
                            Button {
                                objectName: "errorDismissButton"
                                visible: call.errorDismissable
                                variant: "ghost"
                                height: 34
                                font.pixelSize: 13
                                text: "Agora não"
                                onClicked: call.dismissError()
                            }
                        }
                    }
                }
            }

            Repeater {
                model: call.screens
                delegate: ScreenShareView {
                    required property var record
                    width: content.width
                    feed: record
                    stopping: VoiceStore.shareBusy || VoiceStore.status !== "connected"
                    onStop: VoiceStore.toggleShare()
                    onConfigure: VoiceStore.configureShare(true)
                    onTheaterChanged: room.theaters += theater ? 1 : -1
                    Component.onDestruction: if (theater) room.theaters -= 1
                }
            }

            // The people in the call.
            Grid {
                id: grid
                objectName: "participantGrid"
                readonly property real minTile: room.showsScreens ? 150 : 220
                readonly property real maxTile: room.showsScreens ? 180 : 248
                readonly property int fitting: Math.max(1, Math.floor((content.width + spacing)
                                                                      / (minTile + spacing)))
                readonly property int limit: room.windowWidth <= 520 ? 1
                                             : room.windowWidth <= 720 ? 2 : 1000
                readonly property int count: call.tiles.count
                columns: Math.max(1, Math.min(fitting, limit, count))
                readonly property real tileWidth: Math.min(maxTile, (content.width - (columns - 1)
                                                                     * spacing) / columns)
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12

                Repeater {
                    model: call.tiles
                    delegate: Loader {
                        id: tileSlot
                        required property var record
                        width: grid.tileWidth
                        sourceComponent: record.user ? withMenu : plain

                        Component {
                            id: plain
                            VoiceTile {
                                entry: tileSlot.record
                                compact: room.showsScreens
                                connected: call.connected
                                onOpenProfile: rect => card.show(tileSlot.record.user, rect)
                            }
                        }
                        Component {
                            id: withMenu
                            UserActions {
                                user: tileSlot.record.user
                                onProfile: card.show(tileSlot.record.user,
                                                     Qt.rect(room.Window.width / 2, 100, 0, 0))
                                VoiceTile {
                                    width: tileSlot.width
                                    entry: tileSlot.record
                                    compact: room.showsScreens
                                    connected: call.connected
                                    onOpenProfile: rect => card.show(tileSlot.record.user, rect)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    ViewScrollBar {
        anchors.right: scroller.right
        anchors.top: scroller.top
        anchors.bottom: scroller.bottom
        anchors.margins: 4
        flickable: scroller
    }

    // ---- Control bar
    Rectangle {
        id: controls
        objectName: "callControls"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: controlRow.implicitWidth + 20
        height: 64
        radius: 20
        color: Theme.alpha(Theme.card, 0.85)
        border.width: 1
        border.color: Theme.alpha(Theme.border, 0.8)
        Accessible.role: Accessible.ToolBar
        Accessible.name: "Controles da chamada"

        Row {
            id: controlRow
            anchors.centerIn: parent
            spacing: 8

            // Microphone, playback and screen: the same rules as the voice dock's controls.
            Repeater {
                model: ["microphone", "playback", "screen"]
                delegate: CallButton {
                    required property string modelData
                    readonly property var control: quickControls.controls.find(
                                                       c => c.key === modelData) || ({})
                    objectName: modelData === "microphone" ? "callMicButton"
                                : modelData === "playback" ? "callDeafenButton"
                                                           : "callShareButton"
                    iconName: control.icon || ""
                    text: control.name || ""
                    pressedState: !!control.checked
                    busy: !!control.busy
                    opensDialog: !!control.opensDialog
                    tone: control.tone || ""
                    enabled: !!control.enabled
                    onClicked: quickControls.press(modelData)
                }
            }
            Item { width: 12; height: 1 }
            CallButton {
                objectName: "callLeaveButton"
                iconName: "phoneOff"
                text: "Sair da sala"
                tone: "solid"
                onClicked: call.hangUp()
            }
        }
    }

    component CallButton: Pressable {
        id: button
        property string iconName
        // "", "danger", "accent" or "solid" (the hang-up)
        property string tone
        property bool pressedState: false
        property bool busy: false
        property bool opensDialog: false
        implicitWidth: 48
        implicitHeight: 48
        opacity: enabled ? 1 : 0.35
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.description: busy ? "Aguarde…" : (opensDialog ? "Abre um diálogo" : "")
        Accessible.checkable: pressedState
        Accessible.checked: pressedState
        Accessible.focusable: true
        Accessible.onPressAction: button.click()

        Rectangle {
            anchors.fill: parent
            radius: 16
            color: button.tone === "solid" ? "#E11D48"
                   : button.tone === "danger" ? Theme.alpha("#F43F5E", 0.18)
                   : button.tone === "accent" ? Theme.alpha(Theme.primary, 0.2)
                   : button.hovered && button.enabled ? Theme.alpha(Theme.foreground, 0.1)
                                                      : Theme.alpha(Theme.foreground, 0.05)
            border.width: button.tone === "solid" ? 0 : 1
            border.color: button.tone === "danger" ? Theme.alpha("#F43F5E", 0.45)
                          : button.tone === "accent" ? Theme.alpha(Theme.primary, 0.5)
                                                     : Theme.alpha(Theme.border, 0.8)
            FocusRing { visible: button.visualFocus; controlRadius: 16 }
        }
        StrokeIcon {
            anchors.centerIn: parent
            name: button.iconName
            size: 20
            color: button.tone === "solid" ? "#FFFFFF"
                   : button.tone === "danger" ? "#FB7185"
                   : button.tone === "accent" ? Theme.primary : Theme.foreground
        }
        HintToolTip {
            visible: button.hovered
            text: button.text
        }
    }

    // The profile card of a person opened from a tile.
    Loader {
        id: card
        property var user
        property rect anchor
        function show(person, at) {
            user = person
            anchor = at
            active = true
        }
        active: false
        sourceComponent: UserProfileCard {
            user: card.user
            anchor: card.anchor
            onClose: card.active = false
        }
    }
}
