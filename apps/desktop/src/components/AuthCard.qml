import QtQuick
import Veskar.Ui

// The glass card of the sign-in, registration and failure screens. Content goes in as children
// (laid out at the inner width, 28 px from every edge); the card's height follows its content.
// Set `backdrop` to the item drawn behind the card to have it blurred through the glass; without
// it the card is the translucent fill alone.
Item {
    id: card
    objectName: "authCard"

    default property alias content: body.data
    property Item backdrop: null
    readonly property int padding: 28

    implicitWidth: 448
    implicitHeight: body.childrenRect.height + 2 * padding
    width: implicitWidth
    height: implicitHeight

    Component.onCompleted: entry.start()

    Item {
        id: frame
        width: card.width
        height: card.height
        opacity: 0
        transform: Translate { id: rise; y: 6 }

        // A large soft shadow, a little below the card.
        SoftShadow {
            anchors.fill: parent
            radius: 28
            offsetY: 24
            blur: 64
            spread: -12
            color: Qt.rgba(0, 0, 0, 0.42)
        }

        BackdropBlur {
            anchors.fill: parent
            source: card.backdrop
            radius: 28
            blur: 24
        }

        Rectangle {
            anchors.fill: parent
            radius: 28
            color: Theme.alpha(Theme.secondary, 0.8)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.1)
        }

        Item {
            id: body
            x: card.padding
            y: card.padding
            width: card.width - 2 * card.padding
            height: childrenRect.height
        }
    }

    ParallelAnimation {
        id: entry
        NumberAnimation {
            target: frame
            property: "opacity"
            from: 0
            to: 1
            duration: Theme.duration(320)
            easing.type: Easing.BezierSpline
            easing.bezierCurve: Theme.easeOut
        }
        NumberAnimation {
            target: rise
            property: "y"
            from: 6
            to: 0
            duration: Theme.duration(320)
            easing.type: Easing.BezierSpline
            easing.bezierCurve: Theme.easeOut
        }
    }
}
