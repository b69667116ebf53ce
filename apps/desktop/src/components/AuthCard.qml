import QtQuick
import Qt5Compat.GraphicalEffects as GE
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

    // The part of `backdrop` that lies under the card, kept in step with every move of the card
    // or of an ancestor (scrolling moves the Flickable's content item).
    property rect backdropRect: Qt.rect(0, 0, 0, 0)

    function syncBackdrop() {
        if (!backdrop)
            return
        const p = card.mapToItem(backdrop, 0, 0)
        backdropRect = Qt.rect(p.x, p.y, card.width, card.height)
    }

    implicitWidth: 448
    implicitHeight: body.childrenRect.height + 2 * padding
    width: implicitWidth
    height: implicitHeight

    onWidthChanged: syncBackdrop()
    onHeightChanged: syncBackdrop()
    onBackdropChanged: syncBackdrop()
    Component.onCompleted: {
        for (let p = card; p; p = p.parent) {
            p.xChanged.connect(card.syncBackdrop)
            p.yChanged.connect(card.syncBackdrop)
        }
        syncBackdrop()
        entry.start()
    }

    Item {
        id: frame
        width: card.width
        height: card.height
        opacity: 0
        transform: Translate { id: rise; y: 6 }

        // A large soft shadow, a little below the card.
        GE.RectangularGlow {
            x: 12
            y: 24
            width: parent.width - 24
            height: parent.height - 12
            glowRadius: 40
            spread: 0
            cornerRadius: 28 + glowRadius
            color: Qt.rgba(0, 0, 0, 0.42)
        }

        Rectangle {
            id: mask
            anchors.fill: parent
            radius: 28
            visible: false
        }

        Item {
            anchors.fill: parent
            visible: card.backdrop !== null
            layer.enabled: visible
            layer.effect: GE.OpacityMask {
                maskSource: mask
            }

            ShaderEffectSource {
                id: behind
                anchors.fill: parent
                sourceItem: card.backdrop
                sourceRect: card.backdropRect
                visible: false
            }
            GE.FastBlur {
                anchors.fill: parent
                source: behind
                radius: 64
            }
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
