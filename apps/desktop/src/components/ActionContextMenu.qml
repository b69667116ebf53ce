import QtQuick
import Veskar.Ui

// Wraps a subject (a channel row, a member row, a message) and opens its action menu at the
// pointer on a right click, or, with focus on the content, by the context-menu key or
// Shift+F10 as if right-clicked 16 px into the content. `disabled` turns both off.
//
//     ActionContextMenu {
//         label: "Ações do canal"
//         actions: controller.actionsFor(channel)
//         onError: message => rowError.text = message
//         ChannelRow { ... }
//     }
Item {
    id: root

    property string label
    property var actions: []
    property bool disabled: false
    readonly property bool menuOpen: menu.item !== null && menu.item.visible
    default property alias content: holder.data

    signal error(string message)

    function openAt(x, y) {
        if (disabled || menuOpen)
            return
        menu.active = true
        const focused = root.Window.activeFocusItem
        menu.item.returnFocusTo = FocusRules.isInside(focused, holder) ? focused : root
        menu.item.x = x
        menu.item.y = y
        menu.item.openMenu()
    }

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Keys.onPressed: event => {
        const shiftF10 = event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)
        if (event.key === Qt.Key_Menu || shiftF10) {
            if (!root.disabled) {
                root.openAt(16, 16)
                event.accepted = true
            }
        }
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: !root.disabled
        onTapped: eventPoint => root.openAt(eventPoint.position.x, eventPoint.position.y)
    }

    // Made the first time it opens: a list holds many of these, most never used.
    Loader {
        id: menu
        active: false
        sourceComponent: ActionMenu {
            objectName: "contextMenu"
            label: root.label
            actions: root.actions
            onFailed: message => root.error(message)
        }
    }
}
