import QtQuick
import Veskar.Ui
import Veskar.App

// The editor of one's own message, in place of its text: Enter saves, Shift+Enter breaks the
// line, Escape leaves without saving (what was typed stays for the next time).
Column {
    id: root

    property MessageRowController row

    spacing: 4

    Rectangle {
        width: parent.width
        height: Math.min(Math.max(80, field.contentHeight + 20), 240)
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.12)
        border.width: 1
        border.color: field.activeFocus ? Theme.alpha("#22D3EE", 0.6) : Theme.input

        Flickable {
            id: flick
            anchors.fill: parent
            anchors.margins: 10
            clip: true
            contentWidth: width
            contentHeight: field.contentHeight
            boundsBehavior: Flickable.StopAtBounds

            function follow(r) {
                if (contentY >= r.y)
                    contentY = r.y
                else if (contentY + height <= r.y + r.height)
                    contentY = r.y + r.height - height
            }

            TextEdit {
                id: field
                objectName: "editField"
                width: flick.width
                text: root.row ? root.row.editText : ""
                color: Theme.foreground
                font.family: Theme.fontFamily
                font.pixelSize: 15
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                textFormat: TextEdit.PlainText
                selectByMouse: true
                readOnly: !!root.row && root.row.busy
                selectionColor: Theme.alpha(Theme.primary, 0.3)
                selectedTextColor: Theme.foreground
                focus: true
                Accessible.role: Accessible.EditableText
                Accessible.name: "Editar mensagem"
                Accessible.editable: true
                Accessible.multiLine: true
                onTextChanged: if (root.row && text !== root.row.editText) root.row.editText = text
                onCursorRectangleChanged: flick.follow(cursorRectangle)
                Component.onCompleted: {
                    cursorPosition = length
                    forceActiveFocus()
                }
                Keys.onPressed: event => {
                    const enter = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                    if (enter && preeditText.length === 0) {
                        event.accepted = true
                        if (event.modifiers & Qt.ShiftModifier)
                            insert(cursorPosition, "\n")
                        else
                            root.row.saveEdit()
                    } else if (event.key === Qt.Key_Escape) {
                        event.accepted = true
                        root.row.cancelEditing()
                    }
                }
            }
        }
    }
    Text {
        text: "Enter salva · Esc cancela"
        color: Theme.mutedForeground
        font.family: Theme.fontFamily
        font.pixelSize: 11
        textFormat: Text.PlainText
    }
}
