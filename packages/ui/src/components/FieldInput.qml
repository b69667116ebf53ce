import QtQuick
import QtQuick.Templates as T
import Veskar.Ui

// The `field-input` style: the one-line text field of forms and dialogs. Its focus outline is a
// fixed cyan, not the accent colour.
T.TextField {
    id: control

    readonly property color focusCyan: "#22D3EE"

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            Math.max(contentWidth, placeholder.implicitWidth) + leftPadding
                            + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    topPadding: 10
    bottomPadding: 10
    leftPadding: 12
    rightPadding: 12
    verticalAlignment: TextInput.AlignVCenter
    hoverEnabled: true
    selectByMouse: true

    font.family: Theme.fontFamily
    font.pixelSize: 14
    color: Theme.foreground
    placeholderTextColor: Theme.mutedForeground
    selectionColor: Theme.alpha(Theme.primary, 0.3)
    selectedTextColor: Theme.foreground

    Text {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        elide: Text.ElideRight
        textFormat: Text.PlainText
        visible: !control.length && !control.preeditText
    }

    background: Item {
        implicitWidth: 200
        implicitHeight: 40

        // 2 px glow of the focus cyan at 10 %, outside the border.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -2
            radius: 16
            color: "transparent"
            border.width: 2
            border.color: Theme.alpha(control.focusCyan, 0.1)
            visible: control.activeFocus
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
    }
}
