import QtQuick
import QtQuick.Templates as T
import Veskar.Ui
import Veskar.App

// A person's profile, beside the place it was opened from, over a transparent layer that covers
// the window. Made by its caller while the caller holds a person and an anchor; `close()` asks
// the caller to take it away (Escape, the close button, a press outside the card).
Item {
    id: root

    // The person as the caller knows it; the card shows the freshest record of them.
    property var user
    // The screen rectangle (window coordinates) to open beside.
    property rect anchor: Qt.rect(0, 0, 0, 0)

    signal close()

    readonly property string userId: user && user.id ? user.id : ""
    readonly property bool isSelf: userId.length > 0 && !!SessionStore.user
                                   && SessionStore.user.id === userId
    // For oneself the session's record; for others the member list's, else the caller's.
    readonly property var person: {
        if (isSelf)
            return SessionStore.user
        const listed = ChatStore.user(userId)
        return listed && listed.id ? listed : user
    }
    readonly property var voiceMember: {
        if (VoiceStore.status !== "connected")
            return null
        const members = VoiceStore.members
        for (let i = 0; i < members.length; ++i)
            if (members[i].id === userId)
                return members[i]
        return null
    }
    readonly property color accent: Theme.profileAccentColor(person ? person.profileAccent : "")
    readonly property bool accented: accent.a > 0
    property Item returnFocusTo

    Component.onCompleted: {
        const focused = root.Window.activeFocusItem
        returnFocusTo = FocusRules.isLost(focused) ? null : focused
        popup.open()
    }

    // The layer covers the window, so its size is the window's.
    function place() {
        if (popup.width <= 0 || popup.height <= 0)
            return
        const p = People.cardPosition(root.anchor, Qt.size(popup.width, popup.height),
                                      Qt.size(card.width, card.height))
        card.x = p.x
        card.y = p.y
    }
    onAnchorChanged: place()

    T.Popup {
        id: popup
        objectName: "profileCardPopup"
        parent: T.Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: true
        dim: false
        focus: true
        closePolicy: T.Popup.NoAutoClose
        background: null
        onWidthChanged: root.place()
        onHeightChanged: root.place()

        onOpened: {
            root.place()
            closeButton.forceActiveFocus()
        }
        onClosed: {
            const back = root.returnFocusTo
            if (back && back.visible && FocusRules.shouldReturn(root.Window.activeFocusItem, card))
                back.forceActiveFocus()
        }

        enter: Transition {
            ParallelAnimation {
                NumberAnimation { target: card; property: "opacity"; from: 0; to: 1; duration: Theme.duration(180); easing.type: Easing.OutCubic }
                NumberAnimation { target: card; property: "scale"; from: 0.985; to: 1; duration: Theme.duration(180); easing.type: Easing.OutCubic }
                NumberAnimation { target: cardShift; property: "y"; from: 6; to: 0; duration: Theme.duration(180); easing.type: Easing.OutCubic }
            }
        }

        contentItem: FocusScope {
            id: scope
            focus: true
            Keys.onEscapePressed: event => {
                event.accepted = true
                root.close()
            }
            // Tab and Shift+Tab stay among the card's controls.
            Keys.onTabPressed: event => {
                event.accepted = true
                const next = (root.Window.activeFocusItem || card).nextItemInFocusChain(true)
                if (next && FocusRules.isInside(next, card))
                    next.forceActiveFocus(Qt.TabFocusReason)
                else
                    closeButton.forceActiveFocus(Qt.TabFocusReason)
            }
            Keys.onBacktabPressed: event => {
                event.accepted = true
                const previous = (root.Window.activeFocusItem || card).nextItemInFocusChain(false)
                if (previous && FocusRules.isInside(previous, card))
                    previous.forceActiveFocus(Qt.BacktabFocusReason)
                else
                    closeButton.forceActiveFocus(Qt.BacktabFocusReason)
            }

            // A press outside the card closes it.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                onPressed: mouse => {
                    mouse.accepted = true
                    root.close()
                }
                onWheel: wheel => wheel.accepted = true
            }

            SoftShadow {
                x: card.x
                y: card.y + cardShift.y
                width: card.width
                height: card.height
                radius: card.radius
                offsetY: 24
                blur: 64
                color: Qt.rgba(0, 0, 0, 0.45)
                opacity: card.opacity
            }

            Rectangle {
                id: card
                objectName: "profileCard"
                x: 12
                y: 12
                width: 324
                height: Math.min(column.implicitHeight, scope.height - 24)
                radius: 24
                color: Theme.card
                border.width: 1
                border.color: root.accented ? Theme.alpha(root.accent, 0.4) : Theme.border
                clip: true
                transform: Translate { id: cardShift }
                onHeightChanged: root.place()
                Accessible.role: Accessible.Dialog
                Accessible.name: "Perfil de " + People.shownName(root.person)

                MouseArea {
                    anchors.fill: parent
                    onWheel: wheel => wheel.accepted = false
                }

                RadialGlow {
                    anchors.fill: parent
                    visible: root.accented
                    color: Theme.alpha(root.accent, 0.28)
                    atX: 1.1
                    atY: 0
                    fadeAt: 0.6
                }

                Flickable {
                    id: flick
                    anchors.fill: parent
                    contentWidth: width
                    contentHeight: column.implicitHeight
                    interactive: contentHeight > height
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    T.ScrollBar.vertical: ThinScrollBar {}

                    Column {
                        id: column
                        width: flick.width
                        onImplicitHeightChanged: root.place()

                        // 1. The banner, with the avatar overlapping its lower edge.
                        Item {
                            width: parent.width
                            height: 96 + 48

                            Rectangle {
                                id: bannerArea
                                width: parent.width
                                height: 96
                                color: root.accented ? Theme.alpha(root.accent, 0.25) : "transparent"

                                LinearGradientFill {
                                    anchors.fill: parent
                                    visible: banner.status !== Image.Ready
                                    from: Theme.alpha(Theme.primary, 0.45)
                                    to: Qt.rgba(79 / 255, 70 / 255, 229 / 255, 0.45)
                                    angle: 135
                                }
                                ProfileImage {
                                    id: banner
                                    anchors.fill: parent
                                    source: People.imageSource(root.person && root.person.banner
                                                               ? root.person.banner : "")
                                }
                            }

                            UserAvatar {
                                x: 20
                                y: 96 - 40
                                size: "xl"
                                name: People.shownName(root.person)
                                src: root.person && root.person.avatar ? root.person.avatar : ""
                                status: root.person && root.person.status ? root.person.status
                                                                          : "offline"
                                ring: Theme.background
                            }

                            // 5. The presence pill.
                            Rectangle {
                                anchors.right: parent.right
                                anchors.rightMargin: 16
                                y: 96 + 12
                                width: pill.implicitWidth + 20
                                height: 26
                                radius: 13
                                color: Theme.alpha(Theme.background, 0.7)
                                border.width: 1
                                border.color: Theme.alpha(Theme.border, 0.8)
                                PresenceBadge {
                                    id: pill
                                    anchors.centerIn: parent
                                    status: root.person && root.person.status ? root.person.status
                                                                              : "offline"
                                    self: root.isSelf
                                    cutout: Theme.background
                                }
                            }
                        }

                        Column {
                            x: 20
                            width: parent.width - 40
                            spacing: 12
                            topPadding: 4
                            bottomPadding: 20

                            // 4. Heading.
                            Column {
                                width: parent.width
                                spacing: 2
                                ProfileName {
                                    width: parent.width
                                    user: root.person
                                    pixelSize: 20
                                    weight: Font.DemiBold
                                    singleLine: true
                                }
                                Text {
                                    width: parent.width
                                    text: "@" + (root.person && root.person.username
                                                 ? root.person.username : "")
                                    color: Theme.mutedForeground
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 13
                                    elide: Text.ElideRight
                                    textFormat: Text.PlainText
                                }
                            }

                            // 6. Custom status.
                            Rectangle {
                                width: parent.width
                                visible: !!(root.person && root.person.customStatus)
                                height: visible ? customText.implicitHeight + 16 : 0
                                radius: 12
                                color: Theme.alpha(Theme.foreground, 0.05)
                                border.width: 1
                                border.color: Theme.alpha(Theme.border, 0.8)
                                Text {
                                    id: customText
                                    x: 12
                                    y: 8
                                    width: parent.width - 24
                                    text: root.person && root.person.customStatus
                                          ? root.person.customStatus : ""
                                    color: Theme.foreground
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 13
                                    wrapMode: Text.Wrap
                                    textFormat: Text.PlainText
                                }
                            }

                            // 7. Bio, line breaks kept.
                            Text {
                                width: parent.width
                                visible: text.length > 0
                                text: root.person && root.person.bio ? root.person.bio : ""
                                color: Theme.foreground
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                            }

                            // 8. Voice activity, in the user's own call only.
                            Rectangle {
                                id: voiceBox
                                readonly property bool muted: root.voiceMember
                                                              && !root.voiceMember.microphoneEnabled
                                width: parent.width
                                visible: root.voiceMember !== null
                                height: visible ? voiceColumn.implicitHeight + 16 : 0
                                radius: 12
                                color: muted ? Qt.rgba(251 / 255, 113 / 255, 133 / 255, 0.12)
                                             : Qt.rgba(74 / 255, 222 / 255, 163 / 255, 0.12)
                                Row {
                                    x: 12
                                    y: 8
                                    spacing: 10
                                    Icon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: voiceBox.muted ? "micOff" : "volume"
                                        size: 16
                                        color: Theme.foreground
                                    }
                                    Column {
                                        id: voiceColumn
                                        Text {
                                            text: voiceBox.muted ? "Microfone desativado"
                                                         : "Em uma chamada"
                                            color: Theme.foreground
                                            font.family: Theme.fontFamily
                                            font.pixelSize: 13
                                            font.weight: Font.Bold
                                            textFormat: Text.PlainText
                                        }
                                        Text {
                                            text: VoiceStore.channelName
                                            color: Theme.mutedForeground
                                            font.family: Theme.fontFamily
                                            font.pixelSize: 11
                                            textFormat: Text.PlainText
                                        }
                                    }
                                }
                            }

                            // 9. Badges.
                            Flow {
                                width: parent.width
                                spacing: 6
                                visible: badges.count > 0
                                Accessible.role: Accessible.List
                                Accessible.name: "Distintivos"
                                Repeater {
                                    id: badges
                                    model: root.person && Array.isArray(root.person.badges)
                                           ? root.person.badges : []
                                    delegate: Rectangle {
                                        required property var modelData
                                        width: badgeRow.implicitWidth + 16
                                        height: 24
                                        radius: 12
                                        color: Theme.alpha(Theme.primary, 0.12)
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: modelData && modelData.name ? modelData.name : ""
                                        Accessible.description: modelData && modelData.description
                                                                ? modelData.description : ""
                                        HoverHandler { id: badgeHover }
                                        HintToolTip {
                                            visible: badgeHover.hovered && text.length > 0
                                            text: parent.Accessible.description
                                        }
                                        Row {
                                            id: badgeRow
                                            anchors.centerIn: parent
                                            spacing: 4
                                            Icon { name: "shield"; size: 12; color: Theme.primary
                                                   anchors.verticalCenter: parent.verticalCenter }
                                            Text {
                                                anchors.verticalCenter: parent.verticalCenter
                                                text: parent.parent.Accessible.name
                                                color: Theme.foreground
                                                font.family: Theme.fontFamily
                                                font.pixelSize: 11
                                                font.weight: Font.Medium
                                                textFormat: Text.PlainText
                                            }
                                        }
                                    }
                                }
                            }

                            // 10. Role and membership.
                            Item {
                                width: parent.width
                                height: 20
                                Row {
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 6
                                    Icon { name: "shield"; size: 14; color: Theme.mutedForeground
                                           anchors.verticalCenter: parent.verticalCenter }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: People.roleTitle(root.person ? root.person.role : "")
                                        color: Theme.mutedForeground
                                        font.family: Theme.fontFamily
                                        font.pixelSize: 12
                                        textFormat: Text.PlainText
                                    }
                                }
                                Text {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: People.memberSince(root.person && root.person.createdAt
                                                             ? root.person.createdAt : "")
                                    color: Theme.mutedForeground
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 12
                                    textFormat: Text.PlainText
                                }
                            }
                        }
                    }
                }

                // 2. Close.
                IconButton {
                    id: closeButton
                    objectName: "profileCardClose"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 10
                    width: 32
                    height: 32
                    iconName: "x"
                    iconSize: 16
                    text: "Fechar perfil"
                    onClicked: root.close()
                    background: Rectangle {
                        radius: 16
                        color: Qt.rgba(0, 0, 0, closeButton.hovered ? 0.55 : 0.4)
                        FocusRing { visible: closeButton.visualFocus; controlRadius: 16 }
                    }
                }
            }
        }
    }
}
