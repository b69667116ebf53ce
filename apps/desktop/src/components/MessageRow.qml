import QtQuick
import Veskar.Ui
import Veskar.App

// One message of the timeline: the author's avatar and styled name (left out when the message
// continues its author's run), the answered message, the text or its editor, the reaction
// pills, and the actions (a bar over the row while it is pointed at or holds the focus, and the
// same list in its "more" and right-click menus). Parts that show only now and then are made
// when they show: a timeline holds many rows.
FocusScope {
    id: root

    property var message
    property bool groupedWithPrevious: false
    property MessageRowController row
    readonly property var author: message && message.author && typeof message.author === "object"
                                  ? message.author : null
    readonly property bool grouped: groupedWithPrevious
    readonly property bool tight: grouped || Theme.compact
    readonly property bool pointed: hover.hovered
    readonly property bool focusInside: FocusRules.isInside(root.Window.activeFocusItem, root)
    readonly property bool pending: !!row && row.pendingEmoji.length > 0

    // Asks the timeline to show a person's profile card beside `anchor` (window coordinates).
    signal openProfile(var user, rect anchor)

    function openProfileFrom(item) {
        if (!author)
            return
        const p = item.mapToItem(null, 0, 0)
        openProfile(author, Qt.rect(p.x, p.y, item.width, item.height))
    }

    // The menu entries with what choosing each one does.
    readonly property var menuActions: row ? row.actions.map(entry => Object.assign({}, entry, {
        onSelect: () => row.trigger(entry.id)
    })) : []

    // The focused reaction pill's emoji, if a pill holds the focus.
    function focusedPill() {
        const item = root.Window.activeFocusItem
        return item && item.pillEmoji !== undefined && FocusRules.isInside(item, root)
               ? item.pillEmoji : ""
    }
    function toggle(emoji) {
        if (row)
            row.toggle(emoji, focusedPill())
    }

    implicitHeight: context.height
    height: implicitHeight
    Accessible.role: Accessible.ListItem
    Accessible.name: (author ? People.shownName(author, "Usuário") : "Usuário") + ": "
                     + (message && message.content ? message.content : "")

    HoverHandler { id: hover }

    Connections {
        target: root.row
        // A removed reaction whose pill held the focus: once the pill is gone and the focus has
        // fallen back to the window, it goes to the 👍 button.
        function onToggleFinished() {
            const emoji = root.row.focusToRestore
            if (emoji.length === 0)
                return
            root.row.forgetFocusToRestore()
            const groups = root.row.reactionGroups
            if (groups.some(g => g.emoji === emoji))
                return
            // Where Qt Quick leaves the focus of a removed item: the window, a scope around the
            // row, or a holder in it that takes no focus of its own.
            const now = root.Window.activeFocusItem
            const fallen = !now || now === root.Window.contentItem
                           || FocusRules.isInside(root, now)
                           || (FocusRules.isInside(now, root) && !now.activeFocusOnTab)
            if (!fallen)
                return
            actionBar.forceOpen = true
            actionBar.item.focusThumbs()
        }
    }

    ActionContextMenu {
        id: context
        objectName: "messageContext"
        width: root.width
        height: body.y + body.height + (root.tight ? 2 : 6)
        label: "Ações da mensagem"
        actions: root.menuActions
        disabled: !root.row || root.row.editing
        onError: message => root.row && root.row.showActionError(message)

        Rectangle {
            anchors.fill: parent
            color: root.pointed || root.focusInside ? Theme.alpha(Theme.foreground, 0.035)
                                                    : "transparent"
        }

        // The time of a message that continues a run, while the row is pointed at.
        Text {
            x: 8
            width: 56
            y: body.y + 3
            visible: root.grouped && root.pointed
            text: root.row ? root.row.shortTime : ""
            color: Theme.mutedForeground
            font.family: Theme.fontFamily
            font.pixelSize: 11
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
        }

        Loader {
            x: 16
            y: root.tight ? 2 : 12
            active: !root.grouped
            sourceComponent: Pressable {
                id: avatarButton
                objectName: "authorAvatar"
                width: 40
                height: 40
                enabled: root.author !== null
                Accessible.role: Accessible.Button
                Accessible.name: "Ver perfil de " + People.shownName(root.author, "usuário")
                onClicked: root.openProfileFrom(avatarButton)

                UserAvatar {
                    anchors.fill: parent
                    name: People.shownName(root.author, "Usuário")
                    src: root.author && root.author.avatar ? root.author.avatar : ""
                }
                FocusRing { visible: avatarButton.visualFocus; controlRadius: 20 }
            }
        }

        Column {
            id: body
            x: 72
            y: root.tight ? 2 : 12
            width: root.width - x - 16
            spacing: 2

            // Author and date.
            Loader {
                width: parent.width
                active: !root.grouped
                visible: active
                sourceComponent: Row {
                    spacing: 8
                    Pressable {
                        id: nameButton
                        objectName: "authorName"
                        width: Math.min(name.implicitWidth, body.width - when.implicitWidth - 8)
                        height: name.implicitHeight
                        enabled: root.author !== null
                        Accessible.role: Accessible.Button
                        Accessible.name: People.shownName(root.author, "Usuário")
                        onClicked: root.openProfileFrom(nameButton)
                        ProfileName {
                            id: name
                            width: parent.width
                            user: root.author
                            pixelSize: 15
                            singleLine: true
                        }
                        FocusRing { visible: nameButton.visualFocus; controlRadius: 6 }
                    }
                    Text {
                        id: when
                        anchors.baseline: nameButton.bottom
                        anchors.baselineOffset: -4
                        text: root.row ? root.row.headerTime : ""
                        color: Theme.mutedForeground
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        textFormat: Text.PlainText
                    }
                }
            }

            // The answered message.
            Loader {
                width: parent.width
                active: !!root.message && !!root.message.replyTo
                        && typeof root.message.replyTo === "object"
                visible: active
                sourceComponent: Pressable {
                    id: preview
                    objectName: "replyPreview"
                    readonly property var answered: root.message.replyTo
                    readonly property string who: People.shownName(answered.author, "")
                    width: parent ? parent.width : 0
                    height: 22
                    Accessible.role: Accessible.Button
                    Accessible.name: "Responder a " + who + ": " + (answered.content || "")
                    onClicked: root.row && root.row.replyToAnswered()

                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        spacing: 6
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "reply"
                            size: 14
                            color: Theme.mutedForeground
                        }
                        Text {
                            id: replyWho
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, preview.width / 3)
                            text: preview.who
                            color: Theme.foreground
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.Bold
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            width: preview.width - replyWho.width - 32
                            text: (preview.answered.content || "").replace(/\s+/g, " ")
                            color: preview.hovered ? Theme.foreground : Theme.mutedForeground
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            textFormat: Text.PlainText
                        }
                    }
                    FocusRing { visible: preview.visualFocus; controlRadius: 6 }
                }
            }

            // The text, kept as typed, and "(editada)" after it: at the end of the last line, or
            // under it when the line is full.
            Text {
                id: content
                objectName: "messageText"
                readonly property bool edited: !!root.message && !!root.message.editedAt
                property real lastLineEnd: 0
                property real lastLineBottom: 0
                readonly property bool editedFits: !edited || editedMark.implicitWidth === 0
                    || lastLineEnd + 6 + editedMark.implicitWidth <= width
                width: parent.width
                visible: !root.row || !root.row.editing
                text: root.message && root.message.content ? root.message.content : ""
                color: Theme.foreground
                font.family: Theme.fontFamily
                font.pixelSize: 15
                lineHeight: 1.15
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                textFormat: Text.PlainText
                // Only the mark reads these: the text's own layout never depends on them.
                onLineLaidOut: line => {
                    if (!line.isLast)
                        return
                    const end = line.x + line.implicitWidth
                    const bottom = line.y + line.height
                    lastLineEnd = end
                    lastLineBottom = bottom
                }

                Loader {
                    id: editedMark
                    active: content.edited
                    x: content.editedFits ? content.lastLineEnd + 6 : 0
                    y: content.editedFits ? content.lastLineBottom - implicitHeight - 2
                                          : content.lastLineBottom
                    sourceComponent: Text {
                        text: "(editada)"
                        color: Theme.mutedForeground
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        textFormat: Text.PlainText
                    }
                }
            }
            // The room of a mark that does not fit on the last line.
            Item {
                width: 1
                height: content.visible && !content.editedFits ? editedMark.implicitHeight : 0
                visible: height > 0
            }

            Loader {
                width: parent.width
                active: !!root.row && root.row.editing
                visible: active
                sourceComponent: MessageEditor { row: root.row }
            }

            // Reaction pills.
            Loader {
                width: parent.width
                active: !!root.row && root.row.reactionGroups.length > 0
                visible: active
                sourceComponent: Flow {
                    topPadding: 4
                    spacing: 6
                    Repeater {
                        model: root.row.reactionGroups
                        delegate: Pressable {
                            id: pill
                            required property var modelData
                            readonly property string pillEmoji: modelData.emoji
                            objectName: "reactionPill"
                            width: pillRow.implicitWidth + 16
                            height: 26
                            enabled: !root.pending && (root.row.mayWrite || modelData.mine)
                            opacity: enabled ? 1 : 0.6
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.name
                            Accessible.checkable: true
                            Accessible.checked: modelData.mine
                            Accessible.pressed: modelData.mine
                            onClicked: root.toggle(modelData.emoji)

                            Rectangle {
                                anchors.fill: parent
                                radius: 13
                                color: pill.modelData.mine ? Theme.alpha(Theme.primary, 0.18)
                                                           : Theme.alpha(Theme.foreground, 0.06)
                                border.width: 1
                                border.color: pill.modelData.mine ? Theme.alpha(Theme.primary, 0.6)
                                                                  : pill.hovered ? Theme.border
                                                                                 : "transparent"
                                FocusRing { visible: pill.visualFocus; controlRadius: 13 }
                            }
                            Row {
                                id: pillRow
                                anchors.centerIn: parent
                                spacing: 4
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: pill.modelData.emoji
                                    font.pixelSize: 14
                                    font.family: People.emojiFamily
                                    textFormat: Text.PlainText
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: pill.modelData.count
                                    color: pill.modelData.mine ? Theme.foreground
                                                               : Theme.mutedForeground
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    textFormat: Text.PlainText
                                }
                                Icon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: pill.modelData.mine
                                    name: "x"
                                    size: 10
                                    color: Theme.mutedForeground
                                }
                            }
                            Loader {
                                active: pill.hovered
                                sourceComponent: HintToolTip {
                                    parent: pill
                                    visible: true
                                    text: pill.modelData.tip
                                }
                            }
                        }
                    }
                }
            }

            // Announcements and errors.
            Loader {
                active: !!root.row && root.row.statusText.length > 0
                sourceComponent: Text {
                    width: 0
                    height: 0
                    opacity: 0
                    text: root.row.statusText
                    Accessible.role: Accessible.StatusBar
                    Accessible.name: text
                }
            }
            Loader {
                width: parent.width
                active: !!root.row && root.row.reactionError.length > 0
                visible: active
                sourceComponent: InlineError {
                    objectName: "reactionError"
                    text: root.row.reactionError
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
            }
            Loader {
                width: parent.width
                active: !!root.row && root.row.actionError.length > 0 && !root.row.confirmOpen
                visible: active
                sourceComponent: InlineError {
                    objectName: "actionError"
                    text: root.row.actionError
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
            }
        }

        // The action bar, over the row's top right corner.
        Loader {
            id: actionBar
            property bool forceOpen: false
            property bool menuOpen: false
            property bool hovered: false
            anchors.right: parent.right
            anchors.rightMargin: 16
            y: -14
            z: 2
            active: !!root.row && !root.row.editing
                    && (root.pointed || root.focusInside || forceOpen || menuOpen || hovered)
            onActiveChanged: if (!active) forceOpen = false
            sourceComponent: MessageActionBar {
                row: root.row
                actions: root.menuActions
                onToggle: emoji => root.toggle(emoji)
                onMenuOpenChanged: actionBar.menuOpen = menuOpen
                onHoveredChanged: actionBar.hovered = hovered
                Component.onDestruction: {
                    actionBar.menuOpen = false
                    actionBar.hovered = false
                }
            }
        }
    }

    Loader {
        active: !!root.row && root.row.confirmOpen
        sourceComponent: ConfirmAction {
            title: "Apagar mensagem?"
            description: "A mensagem será removida para todos. Esta ação não pode ser desfeita."
            actionLabel: "Apagar mensagem"
            busy: root.row.busy
            error: root.row.actionError
            onConfirm: root.row.confirmDelete()
            onClose: root.row.closeConfirm()
        }
    }
}
