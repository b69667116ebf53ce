import QtQuick
import QtQuick.Templates as T
import Veskar.Ui

// The frame of a drop-down or action menu: non-modal, kept 12 px inside the window, 20 px
// corners, a 1 px --border outline, 6 px inside, a soft shadow. It opens with the menu-in motion
// (from transparent, 4 px lower and 97 % size); `animateExit` adds the menu-out motion on closing.
T.Popup {
    id: popup

    property color fillColor: Theme.secondary
    property bool animateExit: false
    // Blur of what lies behind the menu, in pixels; 0 draws the fill alone.
    property real backdropBlur: 0
    // The item the menu opens from: the blur samples the view that holds it.
    property Item anchorItem: parent

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    // The opening motion lowers the frame and its content together by `rise`; the insets and
    // paddings move in step, so the size never changes.
    property real rise: 0
    padding: 6
    topInset: rise
    bottomInset: -rise
    topPadding: 6 + rise
    bottomPadding: 6 - rise
    margins: 12
    modal: false
    focus: true
    transformOrigin: T.Popup.Top
    // Menus close by their own keys (Escape is handled inside, so it never reaches a dialog
    // around the menu) and by a press elsewhere.
    closePolicy: T.Popup.CloseOnPressOutsideParent

    enter: Transition {
        NumberAnimation {
            property: "rise"
            from: 4
            to: 0
            duration: Theme.motionEnter
            easing.type: Easing.BezierSpline
            easing.bezierCurve: Theme.easeOut
        }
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
        SoftShadow {
            anchors.fill: parent
            radius: 20
            offsetY: 10
            blur: 30
            color: Qt.rgba(0, 0, 0, Theme.isLight ? 0.12 : 0.35)
        }
        BackdropBlur {
            anchors.fill: parent
            visible: popup.backdropBlur > 0
            within: visible && popup.visible ? popup.anchorItem : null
            blur: popup.backdropBlur
            radius: 20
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
