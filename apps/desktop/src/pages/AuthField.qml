import QtQuick
import Veskar.Ui

// One field of the sign-in and registration forms: the label 8 px above the text field, an
// optional fixed note under it and, when its rule failed, the hint saying why.
FocusScope {
    id: field

    property string label
    property string note
    property string hint
    property alias text: input.text
    property alias echoMode: input.echoMode
    // One of FieldHints' kinds.
    property int inputMethodHints: FieldHints.Text
    property alias maximumLength: input.maximumLength
    readonly property alias input: input

    signal accepted()

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right

        FieldLabel {
            width: column.width
            bottomPadding: 8
            text: field.label
            font.pixelSize: 14
            font.weight: Font.Medium
        }

        FieldInput {
            id: input
            objectName: field.objectName ? field.objectName + "Input" : ""
            width: column.width
            focus: true
            inputMethodHints: field.inputMethodHints
            Accessible.name: field.label
            Accessible.description: field.hint || field.note
            onAccepted: field.accepted()
        }

        // The note and the hint are made while they have a text.
        Loader {
            width: column.width
            active: field.note.length > 0
            visible: active
            sourceComponent: Text {
                topPadding: 4
                text: field.note
                color: Theme.mutedForeground
                font.family: Theme.fontFamily
                font.pixelSize: 12
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
        }

        Loader {
            width: column.width
            active: field.hint.length > 0
            visible: active
            sourceComponent: InlineError {
                objectName: field.objectName ? field.objectName + "Hint" : ""
                topPadding: 4
                text: field.hint
            }
        }
    }
}
