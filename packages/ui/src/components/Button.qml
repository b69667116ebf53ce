import QtQuick
import QtQuick.Templates as T
import Veskar.Ui

// The push button of every screen. `variant` picks the colours: "default", "destructive",
// "outline", "secondary", "ghost" or "brand". A busy caller changes `text` and clears `enabled`.
T.Button {
    id: control

    property string variant: "default"

    readonly property color fillColor: {
        switch (variant) {
        case "destructive":
            return Theme.destructive
        case "outline":
            return hovered ? Theme.accentColor : Theme.background
        case "secondary":
            return Theme.secondary
        case "ghost":
            return hovered ? Theme.accentColor : "transparent"
        case "brand":
            return "#5865F2"
        default:
            return Theme.primary
        }
    }
    readonly property real fillOpacity: {
        if (!hovered)
            return 1
        switch (variant) {
        case "secondary":
            return 0.8
        case "outline":
        case "ghost":
            return 1
        default:
            return 0.9
        }
    }
    readonly property color textColor: {
        switch (variant) {
        case "destructive":
            return Theme.destructiveForeground
        case "outline":
        case "ghost":
            return hovered ? Theme.accentForeground : Theme.foreground
        case "secondary":
            return Theme.secondaryForeground
        case "brand":
            return "#FFFFFF"
        default:
            return Theme.primaryForeground
        }
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 40
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    font.family: Theme.fontFamily
    font.pixelSize: 14
    font.weight: Font.Medium

    opacity: enabled ? 1 : 0.5
    scale: down ? 0.96 : 1
    Behavior on scale {
        NumberAnimation {
            duration: Theme.motionFast
            easing.type: Easing.OutCubic
        }
    }

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.textColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        textFormat: Text.PlainText
        Behavior on color {
            ColorAnimation { duration: Theme.motionFast }
        }
    }

    background: Item {
        implicitWidth: 64
        implicitHeight: 40

        // Keyboard focus: a 2 px ring of --ring, set off by 2 px of --background.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -4
            radius: 20
            color: "transparent"
            border.width: 2
            border.color: Theme.ring
            visible: control.visualFocus
            Rectangle {
                anchors.fill: parent
                anchors.margins: 2
                radius: 18
                color: "transparent"
                border.width: 2
                border.color: Theme.background
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: 16
            color: control.fillColor
            opacity: control.fillOpacity
            border.width: control.variant === "outline" ? 1 : 0
            border.color: Theme.input
            Behavior on color {
                ColorAnimation { duration: Theme.motionFast }
            }
            Behavior on opacity {
                NumberAnimation { duration: Theme.motionFast }
            }
        }
    }
}
