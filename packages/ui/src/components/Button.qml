import QtQuick
import Veskar.Ui

// The push button of every screen. `variant` picks the colours: "default", "destructive",
// "outline", "secondary", "ghost" or "brand". A busy caller changes `text` and clears `enabled`.
Pressable {
    id: control

    property string variant: "default"
    // A glyph before the text, in the text's colour; none when empty.
    property string iconName: ""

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

    property font font
    readonly property int horizontalPadding: 16

    implicitWidth: Math.max(64, label.implicitWidth)
    implicitHeight: 40
    baselineOffset: label.y + label.baselineOffset

    font.family: Theme.fontFamily
    font.pixelSize: 14
    font.weight: Font.Medium

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: control.click()

    opacity: enabled ? 1 : 0.5
    scale: down ? 0.96 : 1
    Behavior on scale {
        NumberAnimation {
            duration: Theme.motionFast
            easing.type: Easing.OutCubic
        }
    }

    // Made while it shows: a button seldom has the keyboard focus.
    Loader {
        anchors.fill: parent
        active: control.visualFocus
        sourceComponent: FocusRing {
            controlRadius: 16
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

    Text {
        id: label
        anchors.fill: parent
        leftPadding: control.horizontalPadding + (control.iconName.length > 0 ? 24 : 0)
        rightPadding: control.horizontalPadding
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

    StrokeIcon {
        visible: control.iconName.length > 0
        name: control.iconName
        size: 16
        color: control.textColor
        anchors.verticalCenter: parent.verticalCenter
        // Just before the centred text.
        x: label.leftPadding + Math.max(0, (label.width - label.leftPadding - label.rightPadding
                                            - label.contentWidth) / 2) - 24
    }
}
