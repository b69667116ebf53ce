import QtQuick
import QtQuick.Templates as T
import Veskar.Ui

// A single-choice drop-down. The caller owns the value: choosing calls `valueChange(value)` and
// the trigger changes only when the caller passes the new `value` back.
//
//     SelectMenu {
//         label: "Tema"
//         value: prefs.theme
//         options: [{ value: "midnight", label: "Meia-noite", icon: "palette",
//                     description: "Escuro azulado" }, ...]
//         onValueChange: value => Appearance.setPreference("theme", value)
//     }
FocusScope {
    id: root

    property string value
    property var options: []
    property string label
    property bool disabled: false
    property string unavailableLabel: "Opção indisponível"
    // Draws each option's glyph instead of its icon, with the option as `modelData`.
    property Component optionGlyph: null
    readonly property bool menuOpen: popup.visible
    readonly property alias shownText: controller.shownText

    signal valueChange(string value)

    function openMenu() {
        if (!controller.openable || popup.visible)
            return
        navigator.reset(controller.selectedIndex)
        // Below the trigger, shortened to the room the window leaves; above it only when the
        // room below is too small for a useful list and there is more room above.
        const win = root.Window.window
        const top = trigger.mapToItem(null, 0, 0).y
        const below = (win ? win.height : top + 1000) - 12 - (top + trigger.height + 8)
        const above = top - 8 - 12
        const wanted = Math.min(360, 12 + (root.label.length > 0 ? 28 : 0)
                                     + root.options.length * 48)
        popup.placeAbove = below < Math.min(wanted, 160) && above > below
        popup.room = Math.max(48, popup.placeAbove ? above : below)
        popup.open()
    }

    function choose(index) {
        if (!navigator.isEnabled(index))
            return
        const chosen = controller.valueAt(index)
        popup.close()
        root.valueChange(chosen)
    }

    implicitWidth: 240
    implicitHeight: trigger.implicitHeight

    SelectMenuController {
        id: controller
        options: root.options
        value: root.value
        label: root.label
        unavailableLabel: root.unavailableLabel
        disabled: root.disabled
    }

    MenuNavigator {
        id: navigator
        labels: controller.labels
    }

    T.AbstractButton {
        id: trigger
        objectName: "selectTrigger"
        anchors.fill: parent
        focus: true
        enabled: controller.openable
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        implicitHeight: Math.max(44, row.implicitHeight + topPadding + bottomPadding)
        leftPadding: 14
        rightPadding: 12
        topPadding: 8
        bottomPadding: 8
        opacity: enabled ? 1 : 0.5
        font.family: Theme.fontFamily
        font.pixelSize: 14

        Accessible.role: Accessible.ComboBox
        Accessible.name: controller.accessibleName

        onClicked: popup.visible ? popup.close() : root.openMenu()
        Keys.onPressed: event => {
            switch (event.key) {
            case Qt.Key_Return:
            case Qt.Key_Enter:
            case Qt.Key_Space:
            case Qt.Key_Down:
                root.openMenu()
                event.accepted = true
                break
            }
        }

        contentItem: Item {
            id: row
            implicitHeight: Math.max(shown.implicitHeight, 16)

            Item {
                id: shownGlyph
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                visible: controller.shownIcon.length > 0
                         || (root.optionGlyph !== null && controller.selectedIndex >= 0)

                StrokeIcon {
                    anchors.fill: parent
                    name: controller.shownIcon
                    size: 16
                    visible: root.optionGlyph === null
                }
                Loader {
                    anchors.fill: parent
                    sourceComponent: root.optionGlyph
                    property var modelData: controller.selectedIndex >= 0
                                            ? root.options[controller.selectedIndex] : null
                }
            }
            Text {
                id: shown
                objectName: "shownText"
                anchors.left: shownGlyph.visible ? shownGlyph.right : parent.left
                anchors.leftMargin: shownGlyph.visible ? 10 : 0
                anchors.right: chevron.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: controller.shownText
                font: trigger.font
                color: Theme.foreground
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            StrokeIcon {
                id: chevron
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron"
                size: 14
                color: Theme.mutedForeground
                rotation: popup.visible ? 270 : 90
                Behavior on rotation {
                    NumberAnimation { duration: Theme.motionFast }
                }
            }
        }

        background: Rectangle {
            radius: Theme.radiusControl
            color: trigger.hovered || popup.visible ? Theme.accentColor : Theme.secondary
            border.width: 1
            border.color: trigger.hovered || popup.visible ? Theme.alpha(Theme.primary, 0.5)
                                                           : Theme.input
            Behavior on color {
                ColorAnimation { duration: Theme.motionFast }
            }

            FocusRing {
                visible: trigger.visualFocus
                controlRadius: Theme.radiusControl
            }
        }

        HintToolTip {
            visible: trigger.hovered && shown.truncated
            text: controller.shownText
        }
    }

    MenuPopup {
        id: popup
        objectName: "selectPopup"
        parent: trigger
        property bool placeAbove: false
        property real room: 360

        x: 0
        y: placeAbove ? -height - 8 : trigger.height + 8
        width: Math.max(240, trigger.width)
        height: Math.min(implicitHeight, 360, room)
        fillColor: Theme.alpha(Theme.secondary, 0.97)
        backdropBlur: 24
        animateExit: true

        property bool focusWasInside: false
        onAboutToHide: focusWasInside = FocusRules.shouldReturn(root.Window.activeFocusItem,
                                                                popup.contentItem)
        onClosed: {
            // Back to the trigger, unless the user has already moved on to another control.
            if (focusWasInside && FocusRules.shouldReturn(root.Window.activeFocusItem,
                                                          popup.contentItem))
                trigger.forceActiveFocus()
        }

        contentItem: FocusScope {
            id: menuContent
            implicitHeight: (root.label.length > 0 ? heading.implicitHeight : 0)
                            + list.contentHeight
            focus: true

            Keys.onPressed: event => {
                switch (event.key) {
                case Qt.Key_Down:
                    navigator.next()
                    break
                case Qt.Key_Up:
                    navigator.previous()
                    break
                case Qt.Key_Home:
                    navigator.first()
                    break
                case Qt.Key_End:
                    navigator.last()
                    break
                case Qt.Key_Return:
                case Qt.Key_Enter:
                case Qt.Key_Space:
                    root.choose(navigator.highlightedIndex)
                    break
                case Qt.Key_Escape:
                    popup.close()
                    break
                case Qt.Key_Tab:
                case Qt.Key_Backtab:
                    popup.close()
                    return
                default:
                    if (!navigator.typeAhead(event.text))
                        return
                }
                event.accepted = true
            }

            MenuHeading {
                id: heading
                width: parent.width
                text: root.label
                visible: root.label.length > 0
            }

                ListView {
                    id: list
                    objectName: "selectOptions"
                    anchors.top: root.label.length > 0 ? heading.bottom : parent.top
                    anchors.bottom: parent.bottom
                    width: parent.width
                    clip: true
                    interactive: contentHeight > height
                    boundsBehavior: Flickable.StopAtBounds
                    model: root.options
                    currentIndex: navigator.highlightedIndex
                    highlightFollowsCurrentItem: false
                    keyNavigationEnabled: false
                    Accessible.role: Accessible.List
                    Accessible.name: root.label
                    onCurrentIndexChanged: {
                        if (currentIndex >= 0)
                            positionViewAtIndex(currentIndex, ListView.Contain)
                    }

                    delegate: MenuRow {
                        required property var modelData
                        required property int index
                        width: list.width
                        text: modelData.label ?? ""
                        iconName: modelData.icon ?? ""
                        glyph: root.optionGlyph
                        glyphData: modelData
                        description: modelData.description ?? ""
                        selected: index === controller.selectedIndex
                        highlighted: index === navigator.highlightedIndex
                        outlineOpacity: 0.5
                        Accessible.role: Accessible.ListItem
                        Accessible.selected: selected
                        onHoveredChanged: if (hovered) navigator.highlightedIndex = index
                        onClicked: root.choose(index)
                    }

                    T.ScrollBar.vertical: ThinScrollBar {}
                }
        }
    }
}
