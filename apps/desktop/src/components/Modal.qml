import QtQuick
import QtQuick.Templates as T
import Veskar.Ui

// A modal dialog frame. The caller decides about closing: every request of the user ("Fechar",
// Escape, a press on the backdrop) emits `close()`, and the caller sets `open` false.
//
//     Modal {
//         open: controller.editing
//         title: "Editar perfil"
//         description: "Como os outros veem você."
//         onClose: controller.editing = false
//         ProfileForm { width: parent.width }
//     }
Item {
    id: root

    property bool open: false
    property string title
    property string description
    property bool wide: false
    // The card's content column; children are laid out under the header.
    default property alias content: body.data
    readonly property alias card: card
    readonly property bool shown: popup.visible

    signal close()

    property Item returnFocusTo

    // Every close request of the user passes here; a dialog with rules of its own (a busy
    // confirmation) overrides it.
    function requestClose() {
        root.close()
    }

    function show() {
        if (popup.visible)
            return
        const focused = root.Window.activeFocusItem
        returnFocusTo = FocusRules.isLost(focused) ? null : focused
        popup.open()
    }

    onOpenChanged: open ? show() : popup.close()
    Component.onCompleted: if (open) show()

    // A dialog template, not a bare popup, so that the layer a screen reader enters is named
    // after the title.
    T.Dialog {
        id: popup
        objectName: "modalPopup"
        title: root.title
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

        onOpened: {
            // Focus into the card: the content's own choice, else the first control in it.
            const focused = card.Window.activeFocusItem
            if (!focused || !FocusRules.isInside(focused, card)) {
                const next = card.nextItemInFocusChain(true)
                if (next && FocusRules.isInside(next, card))
                    next.forceActiveFocus()
                else
                    card.forceActiveFocus()
            }
        }
        onClosed: {
            if (root.returnFocusTo && FocusRules.shouldReturn(root.Window.activeFocusItem, card))
                root.returnFocusTo.forceActiveFocus()
        }

        enter: Transition {
            NumberAnimation {
                target: backdrop
                property: "opacity"
                from: 0
                to: 1
                duration: Theme.duration(160)
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                target: card
                property: "opacity"
                from: 0
                to: 1
                duration: Theme.duration(200)
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                target: card
                property: "scale"
                from: 0.985
                to: 1
                duration: Theme.duration(200)
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                target: cardShift
                property: "y"
                from: 8
                to: 0
                duration: Theme.duration(200)
                easing.type: Easing.OutCubic
            }
        }

        background: Item {
            id: backdrop

            // What lies behind, blurred by 12 px, where the scene graph can run shaders.
            BackdropBlur {
                anchors.fill: parent
                within: popup.visible ? root : null
                blur: 12
            }

            Rectangle {
                anchors.fill: parent
                color: Qt.rgba(2 / 255, 6 / 255, 23 / 255, 0.7)
            }
        }

        contentItem: FocusScope {
            id: scope
            focus: true
            Keys.onEscapePressed: event => {
                event.accepted = true
                root.requestClose()
            }

            // A press on the backdrop, outside the card, asks to close.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                onPressed: mouse => {
                    mouse.accepted = true
                    root.requestClose()
                }
                onWheel: wheel => wheel.accepted = true
            }

            // Deep shadow under the card: 30 px down, 90 px of blur, black at 48 %.
            SoftShadow {
                x: card.x
                y: card.y + cardShift.y
                width: card.width
                height: card.height
                radius: card.radius
                offsetY: 30
                blur: 90
                color: Qt.rgba(0, 0, 0, 0.48)
                opacity: card.opacity
                scale: card.scale
            }

            Rectangle {
                id: card
                objectName: "modalCard"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, root.wide ? 960 : 512)
                height: Math.min(column.implicitHeight, parent.height - 24)
                radius: 28
                color: Theme.background
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.1)
                clip: true
                transform: Translate { id: cardShift }
                Accessible.role: Accessible.Dialog
                Accessible.name: root.title
                Accessible.description: root.description

                // Presses inside the card are the card's own.
                MouseArea {
                    anchors.fill: parent
                    onWheel: wheel => wheel.accepted = false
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

                        Item {
                            id: header
                            width: parent.width
                            implicitHeight: Math.max(titles.implicitHeight, closeButton.height)
                                            + 24 + 16

                            Column {
                                id: titles
                                x: 24
                                y: 24
                                width: parent.width - 48 - closeButton.width - 12
                                spacing: 6

                                Text {
                                    width: parent.width
                                    text: root.title
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 20
                                    font.weight: Font.DemiBold
                                    color: Theme.foreground
                                    wrapMode: Text.Wrap
                                    textFormat: Text.PlainText
                                    Accessible.role: Accessible.Heading
                                    Accessible.name: text
                                }
                                Text {
                                    width: parent.width
                                    visible: root.description.length > 0
                                    text: root.description
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 14
                                    color: Theme.mutedForeground
                                    wrapMode: Text.Wrap
                                    textFormat: Text.PlainText
                                }
                            }

                            IconButton {
                                id: closeButton
                                objectName: "modalClose"
                                anchors.right: parent.right
                                anchors.rightMargin: 18
                                y: 18
                                iconName: "x"
                                text: "Fechar"
                                onClicked: root.requestClose()
                            }
                        }

                        Column {
                            id: body
                            width: parent.width
                        }
                    }
                }
            }
        }
    }
}
