import QtQuick
import Veskar.Ui

// The three-dots button of a subject: opens the same action menu below it, aligned to its end
// edge, 6 px away. `label` is the button's accessible name and the menu's heading.
IconButton {
    id: button

    property string label
    property var actions: []
    readonly property bool menuOpen: menu.item !== null && menu.item.visible

    signal error(string message)

    implicitWidth: 32
    implicitHeight: 32
    iconName: "more"
    iconSize: 18
    text: label

    onClicked: {
        if (menuOpen) {
            menu.item.close()
            return
        }
        menu.active = true
        menu.item.returnFocusTo = button
        menu.item.openMenu()
    }

    // Made the first time it opens: a list holds many of these buttons, most never used.
    Loader {
        id: menu
        active: false
        sourceComponent: ActionMenu {
            objectName: "moreMenu"
            x: button.width - width
            y: button.height + 6
            label: button.label
            actions: button.actions
            onFailed: message => button.error(message)
        }
    }
}
