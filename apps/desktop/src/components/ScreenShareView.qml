import QtQuick
import QtQuick.Window
import QtQuick.Templates as T
import Veskar.Ui
import Veskar.App

// One screen share of the call: a header with the live badge, the picture (always silent) on a
// black 16:9 canvas, and a toolbar with the picture's size and the viewer's modes. "Ampliar"
// shows it in a theater layer over the whole window, "Tela cheia" also puts the window in full
// screen, and "Janela flutuante" keeps it in a small window above the others. For one's own
// share the toolbar also offers the quality panel and stopping.
Column {
    id: view
    objectName: "screenShareView"

    // A screens-list entry: id, name, isLocal, identity, hasTrack.
    property var feed
    // The stop button waits (a share operation runs, or the call is not connected).
    property bool stopping: false
    signal stop()
    signal configure()

    readonly property alias controller: controller
    readonly property bool theater: controller.expanded
    property bool fill: false
    // A floating window needs a windowing system to put it in.
    readonly property bool floatingOffered: Qt.platform.pluginName !== "offscreen"
                                            && Qt.platform.pluginName !== "minimal"

    spacing: 6

    ScreenShareViewController {
        id: controller
        feed: view.feed
        operations: hostWindow
        onCollapsed: inline.expandButton.forceActiveFocus()
    }
    HostWindow {
        id: hostWindow
        window: view.Window.window
    }

    Viewer {
        id: inline
        width: parent.width
    }
    InlineError {
        objectName: "viewerError"
        width: parent.width
        text: controller.error
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    // The theater layer: the viewer over everything, until Escape or a press beside it.
    T.Popup {
        id: theaterLayer
        parent: T.Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: parent && parent.width <= 600 ? 0 : 12
        modal: true
        dim: false
        focus: true
        visible: controller.expanded
        closePolicy: T.Popup.CloseOnEscape
        onClosed: if (controller.expanded) controller.close()

        background: Item {
            Rectangle {
                anchors.fill: parent
                color: Theme.alpha(Theme.background, 0.9)
            }
            BackdropBlur {
                anchors.fill: parent
                within: theaterLayer.visible ? view : null
                blur: 24
                z: -1
            }
            MouseArea {
                anchors.fill: parent
                onPressed: controller.close()
            }
        }
        contentItem: Viewer {
            objectName: "theaterViewer"
            theater: true
            focus: true
        }
    }

    // The floating window, made while it is open.
    Loader {
        id: floating
        active: controller.floating
        sourceComponent: Window {
            title: controller.title
            width: 480
            height: 270
            minimumWidth: 240
            minimumHeight: 135
            color: "black"
            flags: Qt.Window | Qt.WindowStaysOnTopHint
            visible: true
            onClosing: controller.floatingClosed()
            VideoSurface {
                anchors.fill: parent
                sink: controller.sink
                fill: view.fill
            }
        }
        onStatusChanged: if (status === Loader.Error) controller.floatingFailed()
        onLoaded: if (!item.visible) controller.floatingFailed()
    }

    component ToolButton: Button {
        variant: "secondary"
        height: 30
        font.pixelSize: 12
    }

    component Viewer: Rectangle {
        id: viewer
        property bool theater: false
        readonly property alias expandButton: expandButton

        implicitHeight: column.implicitHeight + 2
        radius: theater ? 16 : 14
        color: Theme.alpha(Theme.card, theater ? 0.96 : 0.6)
        border.width: 1
        border.color: Theme.alpha(Theme.border, 0.8)
        Accessible.role: Accessible.Grouping
        Accessible.name: controller.title

        Keys.onEscapePressed: controller.close()

        Column {
            id: column
            x: 1
            y: 1
            width: parent.width - 2
            height: viewer.theater ? parent.height - 2 : implicitHeight

            // Header
            Item {
                id: bar
                width: parent.width
                height: 44

                Row {
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    width: parent.width - 28 - (closeButton.visible ? closeButton.width + 8 : 0)

                    StrokeIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "video"
                        size: 16
                        color: Theme.mutedForeground
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - 24 - badge.width - 8)
                        text: controller.title
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.Bold
                        color: Theme.foreground
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    Rectangle {
                        id: badge
                        readonly property bool live: controller.badge === "AO VIVO"
                        anchors.verticalCenter: parent.verticalCenter
                        width: badgeText.implicitWidth + 14
                        height: 18
                        radius: 9
                        color: live ? "#E11D48" : Theme.alpha(Theme.foreground, 0.1)
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: controller.badge
                            font.family: Theme.fontFamily
                            font.pixelSize: 10
                            font.weight: Font.Bold
                            color: badge.live ? "#FFFFFF" : Theme.mutedForeground
                        }
                    }
                }
                IconButton {
                    id: closeButton
                    objectName: "closeViewerButton"
                    visible: viewer.theater
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "x"
                    text: "Fechar visualizador"
                    onClicked: controller.close()
                }
            }

            // Canvas
            Rectangle {
                id: canvas
                width: parent.width
                height: viewer.theater ? Math.max(0, parent.height - bar.height - toolbar.height)
                                       : width * 9 / 16
                color: "black"
                clip: true

                VideoSurface {
                    anchors.fill: parent
                    sink: controller.sink
                    fill: view.fill
                    visible: !controller.failed
                }
                TapHandler {
                    onDoubleTapped: controller.expanded ? controller.enterFullscreen()
                                                        : controller.expand()
                }

                Column {
                    visible: controller.placeholderShown
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 32, 420)
                    spacing: 8

                    StrokeIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "video"
                        size: 28
                        color: Theme.alpha("#FFFFFF", 0.6)
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: controller.placeholderTitle
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: "#FFFFFF"
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        width: parent.width
                        visible: canvas.height >= 140
                        horizontalAlignment: Text.AlignHCenter
                        text: controller.placeholderText
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        color: Theme.alpha("#FFFFFF", 0.7)
                        wrapMode: Text.Wrap
                    }
                    Button {
                        objectName: "showAgainButton"
                        visible: controller.hasTrack
                        anchors.horizontalCenter: parent.horizontalCenter
                        variant: "secondary"
                        height: 30
                        font.pixelSize: 12
                        text: "Tentar exibir"
                        onClicked: controller.showAgain()
                    }
                }
            }

            // Toolbar
            Item {
                id: toolbar
                width: parent.width
                height: Math.max(44, tools.height + 12, sizeColumn.implicitHeight + 12)

                Column {
                    id: sizeColumn
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(80, parent.width - tools.width - 40)
                    Text {
                        objectName: "videoSize"
                        width: parent.width
                        text: controller.sizeText
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        color: Theme.mutedForeground
                        elide: Text.ElideRight
                    }
                    Text {
                        visible: controller.isLocal
                        width: parent.width
                        text: "Prévia sem retorno de áudio"
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        color: Theme.mutedForeground
                        elide: Text.ElideRight
                    }
                }
                Flow {
                    id: tools
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitToolsWidth, toolbar.width - 200)
                    readonly property real implicitToolsWidth: {
                        let sum = 0
                        for (let i = 0; i < children.length; ++i)
                            if (children[i].visible)
                                sum += children[i].implicitWidth + spacing
                        return sum
                    }
                    layoutDirection: Qt.RightToLeft
                    spacing: 6

                    ToolButton {
                        objectName: "stopShareButton"
                        visible: controller.isLocal
                        variant: "destructive"
                        text: view.stopping ? "Aguarde…" : "Parar transmissão"
                        enabled: !view.stopping
                        onClicked: view.stop()
                    }
                    ToolButton {
                        objectName: "qualityButton"
                        visible: controller.isLocal
                        text: "Qualidade"
                        Accessible.description: "Abre um diálogo"
                        onClicked: {
                            controller.close()
                            view.configure()
                        }
                    }
                    ToolButton {
                        objectName: "floatingButton"
                        visible: view.floatingOffered
                        text: "Janela flutuante"
                        enabled: controller.floating || (controller.playing && !controller.failed)
                        Accessible.checkable: true
                        Accessible.checked: controller.floating
                        onClicked: controller.toggleFloating()
                    }
                    ToolButton {
                        objectName: "fullscreenButton"
                        text: controller.fullscreen ? "Sair da tela cheia" : "Tela cheia"
                        onClicked: controller.fullscreen ? controller.close()
                                                         : controller.enterFullscreen()
                    }
                    ToolButton {
                        id: expandButton
                        objectName: "expandViewerButton"
                        visible: !viewer.theater
                        text: "Ampliar"
                        onClicked: controller.expand()
                    }
                    ToolButton {
                        objectName: "fillButton"
                        text: view.fill ? "Mostrar imagem inteira" : "Preencher (corta bordas)"
                        Accessible.checkable: true
                        Accessible.checked: view.fill
                        onClicked: view.fill = !view.fill
                    }
                }
            }
        }
    }
}
