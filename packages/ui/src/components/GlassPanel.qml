import QtQuick
import Veskar.Ui

// A frosted panel (the sidebar's navigation panel and the user dock): what lies behind blurred
// and more saturated, a faint diagonal sheen over --sidebar at 82 %, a 1 px outline, a highlight
// along the top and a soft shadow. Where blur is not available, or the system asks for reduced
// transparency, the panel is plain --sidebar. `backdrop` is the item drawn behind the panel; it
// must not contain the panel.
Item {
    id: panel

    property Item backdrop: null
    property real radius: 28
    // The 1 px outline; a panel with something to say (a call in trouble) tints it.
    property color outline: Theme.alpha(Theme.foreground, 0.12)
    default property alias content: body.data
    readonly property bool glass: blur.available && backdrop !== null

    SoftShadow {
        anchors.fill: parent
        radius: panel.radius
        offsetY: 12
        blur: 32
        color: Qt.rgba(4 / 255, 6 / 255, 11 / 255, 0.18)
    }

    BackdropBlur {
        id: blur
        anchors.fill: parent
        source: panel.glass ? panel.backdrop : null
        blur: 28
        saturation: 1.4
        radius: panel.radius
        visible: panel.glass
    }

    Rectangle {
        objectName: "glassFill"
        anchors.fill: parent
        radius: panel.radius
        color: panel.glass ? Theme.alpha(Theme.sidebar, 0.82) : Theme.sidebar
    }

    LinearGradientFill {
        anchors.fill: parent
        visible: panel.glass
        radius: panel.radius
        angle: 140
        from: Theme.alpha(Theme.foreground, 0.045)
        to: Theme.alpha(Theme.foreground, 0)
        fromStop: 0
        toStop: 0.45
    }

    // The inner highlight just under the top edge.
    Rectangle {
        x: panel.radius * 0.6
        y: 1
        width: parent.width - 2 * x
        height: 1
        color: Theme.alpha(Theme.foreground, 0.08)
        visible: panel.glass
    }

    Rectangle {
        anchors.fill: parent
        radius: panel.radius
        color: "transparent"
        border.width: 1
        border.color: panel.outline
    }

    Item {
        id: body
        anchors.fill: parent
    }
}
