import QtQuick
import Veskar.Ui

// The `field-input` style: the one-line text field of forms and dialogs. Its focus outline is a
// fixed cyan, not the accent colour. Set `Accessible.name` and `Accessible.description` on it as
// on any field; the text input inside carries them.
FocusScope {
    id: control

    readonly property color focusCyan: "#22D3EE"

    property alias text: input.text
    property string placeholderText
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    property alias maximumLength: input.maximumLength
    property alias validator: input.validator
    property alias readOnly: input.readOnly
    property alias acceptableInput: input.acceptableInput
    property alias cursorPosition: input.cursorPosition
    property alias length: input.length
    property alias font: input.font
    readonly property alias input: input

    signal accepted()
    signal editingFinished()
    signal textEdited()

    function selectAll() { input.selectAll() }
    function clear() { input.clear() }

    implicitWidth: 200
    implicitHeight: Math.max(40, input.implicitHeight)
    activeFocusOnTab: false
    Accessible.ignored: true

    // 2 px glow of the focus cyan at 10 %, outside the border.
    // The glow of the focused field, made while the field has the focus.
    Loader {
        anchors.fill: parent
        anchors.margins: -2
        active: control.activeFocus
        sourceComponent: Rectangle {
            radius: 16
            color: "transparent"
            border.width: 2
            border.color: Theme.alpha(control.focusCyan, 0.1)
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Qt.rgba(0, 0, 0, 0.1)
        border.width: 1
        border.color: control.activeFocus ? Theme.alpha(control.focusCyan, 0.6) : Theme.input
        Behavior on border.color {
            ColorAnimation { duration: Theme.motionFast }
        }
    }

    TextInput {
        id: input
        anchors.fill: parent
        topPadding: 10
        bottomPadding: 10
        leftPadding: 12
        rightPadding: 12
        clip: true
        focus: true
        activeFocusOnTab: true
        verticalAlignment: TextInput.AlignVCenter
        selectByMouse: true
        font.family: Theme.fontFamily
        font.pixelSize: 14
        color: Theme.foreground
        selectionColor: Theme.alpha(Theme.primary, 0.3)
        selectedTextColor: Theme.foreground
        Accessible.name: control.Accessible.name
        Accessible.description: control.Accessible.description
        Accessible.editable: !input.readOnly
        onAccepted: control.accepted()
        onEditingFinished: control.editingFinished()
        onTextEdited: control.textEdited()

        // Made only for a field that has a placeholder.
        Loader {
            x: input.leftPadding
            y: input.topPadding
            width: input.width - (input.leftPadding + input.rightPadding)
            height: input.height - (input.topPadding + input.bottomPadding)
            active: control.placeholderText.length > 0
            sourceComponent: Text {
                objectName: "placeholder"
                text: control.placeholderText
                font: input.font
                color: Theme.mutedForeground
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                visible: !input.length && !input.preeditText
            }
        }
    }
}
