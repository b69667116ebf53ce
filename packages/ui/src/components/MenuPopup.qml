import QtQuick
import QtQuick.Templates as T
import Veskar.Ui

// The frame of a drop-down or action menu: non-modal, kept 12 px inside the window, 20 px
// corners, a 1 px --border outline, 6 px inside, a soft shadow. It opens with the menu-in motion;
// `animateExit` adds the menu-out motion on closing.
T.Popup {
    id: popup

    property color fillColor: Theme.secondary
    property bool animateExit: false

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 6
    margins: 12
    modal: false
    focus: true
    transformOrigin: T.Popup.Top
    // Menus close by their own keys (Escape is handled inside, so it never reaches a dialog
    // around the menu) and by a press elsewhere.
    closePolicy: T.Popup.CloseOnPressOutsideParent

    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: Theme.motionEnter
            easing.type: Easing.BezierSpline
            easing.bezierCurve: Theme.easeOut
        }
        NumberAnimation {
            property: "scale"
            from: 0.97
            to: 1
            duration: Theme.motionEnter
            easing.type: Easing.BezierSpline
            easing.bezierCurve: Theme.easeOut
        }
    }
    exit: Transition {
        enabled: popup.animateExit
        NumberAnimation {
            property: "opacity"
            to: 0
            duration: Theme.motionFast
            easing.type: Easing.InCubic
        }
        NumberAnimation {
            property: "scale"
            to: 0.98
            duration: Theme.motionFast
            easing.type: Easing.InCubic
        }
    }

    background: Item {
        // Soft shadow: a few widening, fading outlines under the frame.
        Repeater {
            model: 4
            Rectangle {
                required property int index
                anchors.fill: parent
                anchors.margins: -(index + 1) * 2
                anchors.topMargin: -(index + 1) * 2 + 6
                radius: 20 + (index + 1) * 2
                color: "transparent"
                border.width: 2
                border.color: Qt.rgba(0, 0, 0, 0.09 - index * 0.02)
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: popup.fillColor
            border.width: 1
            border.color: Theme.border
        }
    }
}
