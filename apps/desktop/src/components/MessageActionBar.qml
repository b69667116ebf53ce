import QtQuick
import Veskar.Ui
import Veskar.App

// The quick actions over a message: 👍 and ❤️ (pressed when they are one's own), "Responder",
// and the "more" menu with the whole action list.
Rectangle {
    id: root

    property MessageRowController row
    property var actions: []
    readonly property bool menuOpen: more.menuOpen
    // The bar reaches above its row: the pointer over that part still keeps it.
    readonly property bool hovered: barHover.hovered

    signal toggle(string emoji)

    function focusThumbs() {
        thumbs.forceActiveFocus()
    }

    readonly property bool pending: !!row && row.pendingEmoji.length > 0
    readonly property bool mayWrite: !!row && row.mayWrite

    width: bar.implicitWidth + 8
    height: 36
    radius: 12
    color: Theme.secondary
    border.width: 1
    border.color: Theme.border

    component EmojiButton: Pressable {
        id: button
        property string emoji
        property bool mine
        width: 32
        height: 28
        enabled: !root.pending && (root.mayWrite || mine)
        opacity: enabled ? 1 : 0.5
        Accessible.role: Accessible.Button
        Accessible.checkable: true
        Accessible.checked: mine
        Accessible.pressed: mine
        onClicked: root.toggle(emoji)
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: button.mine ? Theme.alpha(Theme.primary, 0.2)
                               : button.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
            FocusRing { visible: button.visualFocus; controlRadius: 8 }
        }
        Text {
            anchors.centerIn: parent
            text: button.emoji
            font.pixelSize: 15
            font.family: People.emojiFamily
            textFormat: Text.PlainText
        }
    }

    HoverHandler { id: barHover }

    Row {
        id: bar
        anchors.centerIn: parent
        spacing: 2

        EmojiButton {
            id: thumbs
            objectName: "thumbsButton"
            anchors.verticalCenter: parent.verticalCenter
            emoji: "\uD83D\uDC4D"
            mine: !!root.row && root.row.thumbsMine
            Accessible.name: mine ? "Remover minha reação \uD83D\uDC4D" : "Curtir"
        }
        EmojiButton {
            objectName: "heartButton"
            anchors.verticalCenter: parent.verticalCenter
            emoji: "\u2764\uFE0F"
            mine: !!root.row && root.row.heartMine
            Accessible.name: mine ? "Remover minha reação \u2764\uFE0F" : "Reagir com coração"
        }
        IconButton {
            objectName: "replyButton"
            width: 32
            height: 28
            anchors.verticalCenter: parent.verticalCenter
            iconName: "reply"
            iconSize: 16
            text: "Responder"
            enabled: root.mayWrite
            onClicked: root.row.reply()
        }
        MoreActionsMenu {
            id: more
            objectName: "messageMore"
            anchors.verticalCenter: parent.verticalCenter
            label: "Mais ações da mensagem"
            actions: root.actions
            onError: message => root.row.showActionError(message)
        }
    }
}
