import QtQuick
import Veskar.Ui
import Veskar.App

// The window's own title bar, in place of the system caption: the window controls, the title,
// and the "Somente convidados" chip. A press on its background, title or subtitle moves the
// window; a double click there maximises or restores it.
Rectangle {
    id: bar
    objectName: "titleBar"

    // True while the voice room fills the window: then no title bar is drawn.
    property bool callExpanded: false
    // The window operations; by default those of the window this bar is shown in.
    property WindowOperations operations: hostWindow
    readonly property alias error: controller.error
    // The pointer has not moved since the window changed state: after a maximise the controls
    // are no longer under it, although the hover events still say they are.
    property bool hoverStale: false
    property point staleAt

    visible: !callExpanded
    implicitHeight: callExpanded ? 0 : Math.max(42, content.implicitHeight)
    color: Theme.sidebar

    HostWindow {
        id: hostWindow
        window: bar.Window.window
    }

    Connections {
        target: bar.Window.window
        ignoreUnknownSignals: true
        function onVisibilityChanged() {
            bar.hoverStale = true
            bar.staleAt = controlsHover.point.position
        }
    }

    TitleBarController {
        id: controller
        operations: bar.operations
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.alpha(Theme.border, 0.5)
    }

    // The drag area: everything that is not a control, the chip or the error text.
    MouseArea {
        id: dragArea
        objectName: "titleBarDragArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: mouse => controller.dragPressed(Qt.point(mouse.x, mouse.y))
        onPositionChanged: mouse => controller.dragMoved(Qt.point(mouse.x, mouse.y))
        onReleased: controller.dragReleased()
        onCanceled: controller.dragReleased()
        onDoubleClicked: controller.toggleMaximize()
    }

    Row {
        id: content
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14

        Row {
            id: controls
            spacing: 2
            anchors.verticalCenter: parent.verticalCenter

            HoverHandler {
                id: controlsHover
                // The window system repeats the last position after a state change; only a real
                // move counts.
                onPointChanged: {
                    if (point.position.x !== bar.staleAt.x || point.position.y !== bar.staleAt.y)
                        bar.hoverStale = false
                }
            }

            TitleBarDot {
                objectName: "closeControl"
                text: "Fechar aplicativo"
                dotColor: "#FF6258"
                glyph: "x"
                groupHovered: controlsHover.hovered && !bar.hoverStale
                onClicked: controller.close()
            }
            TitleBarDot {
                objectName: "minimizeControl"
                text: "Minimizar"
                dotColor: "#FFBD2F"
                glyph: "minus"
                groupHovered: controlsHover.hovered && !bar.hoverStale
                onClicked: controller.minimize()
            }
            TitleBarDot {
                objectName: "maximizeControl"
                text: "Maximizar ou restaurar"
                dotColor: "#28C840"
                glyph: "plus"
                groupHovered: controlsHover.hovered && !bar.hoverStale
                onClicked: controller.toggleMaximize()
            }
        }

        Row {
            id: titles
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            Text {
                id: title
                objectName: "titleText"
                anchors.verticalCenter: parent.verticalCenter
                text: "VESKAR"
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.foreground
                textFormat: Text.PlainText
            }

            Text {
                id: subtitle
                objectName: "subtitleText"
                anchors.verticalCenter: parent.verticalCenter
                text: "Seu espaço privado"
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.mutedForeground
                elide: Text.ElideRight
                width: Math.min(implicitWidth,
                                Math.max(0, content.width - controls.width - title.width
                                            - trailing.width - 10 - 2 * 14))
                textFormat: Text.PlainText
            }
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14

        Rectangle {
            id: chip
            objectName: "guestsOnlyChip"
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.width >= 640
            width: chipRow.implicitWidth + 20
            height: 24
            radius: 12
            color: Theme.alpha(Theme.foreground, 0.04)
            border.width: 1
            border.color: Theme.alpha(Theme.border, 0.8)

            // Not a drag area.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
            }

            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: 6
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "shield"
                    size: 12
                    color: Theme.mutedForeground
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Somente convidados"
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    color: Theme.mutedForeground
                    textFormat: Text.PlainText
                }
            }
        }

        // Made while there is an error to show.
        Loader {
            anchors.verticalCenter: parent.verticalCenter
            active: controller.error.length > 0
            visible: active
            sourceComponent: Text {
                objectName: "titleBarError"
                text: controller.error
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.inlineError
                textFormat: Text.PlainText
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.AllButtons
                }
            }
        }
    }
}
