import QtQuick
import Veskar.Ui
import Veskar.App

// The composer under the timeline: the send error, the message being answered, the field (Enter
// sends, Shift+Enter breaks the line) and the line naming who else is typing. A channel the
// user may only read shows a notice instead.
Item {
    id: root

    readonly property alias controller: composer
    function focusField() { field.forceActiveFocus() }

    implicitHeight: column.implicitHeight
    height: implicitHeight

    MessageInputController {
        id: composer
        onTextChanged: if (field.text !== text) field.text = text
        onSent: field.forceActiveFocus()
    }

    Column {
        id: column
        x: 16
        width: parent.width - 32
        visible: composer.hasChannel
        bottomPadding: 4

        InlineError {
            objectName: "sendError"
            width: parent.width
            visible: composer.error.length > 0 && composer.mayWrite
            bottomPadding: 6
            text: composer.error
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        // A channel the user may only read.
        Rectangle {
            objectName: "readOnlyNotice"
            visible: !composer.mayWrite
            width: parent.width
            height: 48
            radius: 14
            color: Theme.alpha(Theme.foreground, 0.04)
            border.width: 1
            border.color: Theme.border
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 14
                width: parent.width - 28
                spacing: 10
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "shield"
                    size: 18
                    color: Theme.mutedForeground
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 28
                    text: "Seu cargo permite ler este canal, mas não enviar mensagens."
                    color: Theme.mutedForeground
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
            }
        }

        // The message being answered, joined to the top of the box.
        Loader {
            width: parent.width
            active: composer.mayWrite && composer.replying
            visible: active
            sourceComponent: Rectangle {
                objectName: "replyBanner"
                height: 34
                radius: 12
                color: Theme.alpha(Theme.foreground, 0.06)
                border.width: 1
                border.color: Theme.input
                // Square lower corners where it meets the box.
                Rectangle {
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.margins: 1
                    height: 12
                    color: parent.color
                }
                Row {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 12 - cancel.width - 8
                    spacing: 0
                    Text {
                        id: lead
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Respondendo a "
                        color: Theme.mutedForeground
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        textFormat: Text.PlainText
                    }
                    Text {
                        id: whom
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, (parent.width - lead.width) / 2)
                        text: composer.replyAuthor
                        color: Theme.foreground
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - lead.width - whom.width
                        text: ": " + composer.replyContent.replace(/\s+/g, " ")
                        color: Theme.mutedForeground
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        textFormat: Text.PlainText
                    }
                }
                IconButton {
                    id: cancel
                    objectName: "cancelReplyButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    iconName: "x"
                    iconSize: 14
                    text: "Cancelar resposta"
                    onClicked: composer.cancelReply()
                }
            }
        }

        // The box: "+", the field, the emoji button and "send".
        Rectangle {
            id: box
            visible: composer.mayWrite
            width: parent.width
            height: 48
            radius: 14
            color: Theme.alpha(Theme.foreground, 0.05)
            border.width: 1
            border.color: field.activeFocus ? Theme.alpha("#22D3EE", 0.6) : Theme.input

            IconButton {
                id: attach
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                iconName: "plus"
                text: "Adicionar anexo"
            }
            Flickable {
                id: flick
                anchors.left: attach.right
                anchors.leftMargin: 4
                anchors.right: emoji.left
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                height: 36
                clip: true
                contentWidth: width
                contentHeight: Math.max(height, field.implicitHeight)
                boundsBehavior: Flickable.StopAtBounds

                function follow(r) {
                    if (contentY >= r.y)
                        contentY = r.y
                    else if (contentY + height <= r.y + r.height)
                        contentY = r.y + r.height - height
                }

                TextEdit {
                    id: field
                    objectName: "messageField"
                    width: flick.width
                    topPadding: 8
                    bottomPadding: 8
                    color: Theme.foreground
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    textFormat: TextEdit.PlainText
                    selectByMouse: true
                    selectionColor: Theme.alpha(Theme.primary, 0.3)
                    selectedTextColor: Theme.foreground
                    activeFocusOnTab: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: composer.placeholder
                    Accessible.editable: true
                    Accessible.multiLine: true
                    onCursorRectangleChanged: flick.follow(cursorRectangle)
                    onTextChanged: {
                        // The field takes at most the limit: what goes past it is not inserted.
                        const excess = length - composer.maxLength
                        if (excess > 0) {
                            const end = cursorPosition
                            remove(Math.max(0, end - excess), end)
                            return
                        }
                        if (text !== composer.text)
                            composer.edit(text)
                    }
                    Keys.onPressed: event => {
                        const enter = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                        if (!enter || preeditText.length > 0)
                            return
                        event.accepted = true
                        if (event.modifiers & Qt.ShiftModifier)
                            insert(cursorPosition, "\n")
                        else
                            composer.send()
                    }

                    Text {
                        objectName: "placeholder"
                        x: field.leftPadding
                        y: field.topPadding
                        width: field.width
                        visible: field.length === 0 && field.preeditText.length === 0
                        text: composer.placeholder
                        color: Theme.mutedForeground
                        font: field.font
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                }
            }
            IconButton {
                id: emoji
                anchors.right: send.left
                anchors.verticalCenter: parent.verticalCenter
                iconName: "smile"
                text: "Escolher emoji"
            }
            IconButton {
                id: send
                objectName: "sendButton"
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                iconName: "send"
                text: "Enviar mensagem"
                enabled: composer.canSend
                onClicked: composer.send()
            }
        }

        // Who else is typing; a blank keeps the line's height.
        Text {
            objectName: "typingLine"
            width: parent.width
            height: 20
            visible: composer.mayWrite
            leftPadding: 4
            verticalAlignment: Text.AlignVCenter
            text: composer.typingText
            color: Theme.mutedForeground
            font.family: Theme.fontFamily
            font.pixelSize: 12
            elide: Text.ElideRight
            textFormat: Text.PlainText
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }
    }
}
