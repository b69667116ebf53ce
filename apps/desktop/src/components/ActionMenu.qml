import QtQuick
import QtQuick.Templates as T
import Veskar.Ui
import Veskar.App

// The menu both action menus open: 260 px wide, at most 480 px high, `label` as its heading,
// then the entries in order. An entry is {id, label, icon, onSelect, separator?, danger?,
// disabled?}; choosing an enabled one closes the menu, then runs `onSelect`. Failures arrive
// through `failed(message)`.
MenuPopup {
    id: menu

    property string label
    property var actions: []
    // Where focus goes back when the menu closes and focus would otherwise be lost.
    property Item returnFocusTo

    signal failed(string message)

    function openMenu() {
        navigator.reset(-1)
        open()
    }

    function choose(index) {
        if (!navigator.isEnabled(index))
            return
        const entry = actions[index]
        close()
        runner.run(entry)
        // An action that put the focus somewhere of its own (an editor in place) keeps it there,
        // although the closing menu hands the window's focus back to the window.
        const now = menu.contentItem.Window.activeFocusItem
        focusTakenBy = now && !FocusRules.isLost(now) && !FocusRules.isInside(now, menu.contentItem)
                       ? now : null
    }
    property Item focusTakenBy: null

    width: 260
    height: Math.min(implicitHeight, 480)
    fillColor: Theme.secondary

    property bool focusWasInside: false
    onAboutToHide: focusWasInside = FocusRules.shouldReturn(menu.contentItem.Window.activeFocusItem,
                                                            menu.contentItem)
    onClosed: {
        // An action that opened a dialog keeps focus there.
        const now = menu.contentItem.Window.activeFocusItem
        const taker = focusTakenBy
        focusTakenBy = null
        if (!focusWasInside || !FocusRules.shouldReturn(now, menu.contentItem))
            return
        if (taker)
            taker.forceActiveFocus()
        else if (returnFocusTo)
            returnFocusTo.forceActiveFocus()
    }

    ActionRunner {
        id: runner
        onFailed: message => menu.failed(message)
    }

    MenuNavigator {
        id: navigator
        labels: menu.actions.map(a => a.label ?? "")
        disabled: menu.actions.map(a => !!a.disabled)
    }

    contentItem: FocusScope {
        id: content
        implicitHeight: (menu.label.length > 0 ? heading.implicitHeight : 0) + list.contentHeight
        focus: true
        Accessible.role: Accessible.PopupMenu
        Accessible.name: menu.label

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
                menu.choose(navigator.highlightedIndex)
                break
            case Qt.Key_Escape:
                menu.close()
                break
            case Qt.Key_Tab:
            case Qt.Key_Backtab:
                menu.close()
                return
            default:
                return
            }
            event.accepted = true
        }

        MenuHeading {
            id: heading
            width: parent.width
            text: menu.label
            visible: menu.label.length > 0
        }

        ListView {
            id: list
            anchors.top: menu.label.length > 0 ? heading.bottom : parent.top
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            model: menu.actions
            currentIndex: navigator.highlightedIndex
            highlightFollowsCurrentItem: false
            keyNavigationEnabled: false
            onCurrentIndexChanged: {
                if (currentIndex >= 0)
                    positionViewAtIndex(currentIndex, ListView.Contain)
            }

            delegate: Column {
                id: entry
                required property var modelData
                required property int index
                width: list.width

                MenuDivider {
                    width: parent.width
                    visible: !!entry.modelData.separator
                }
                MenuRow {
                    objectName: "action:" + (entry.modelData.id ?? entry.index)
                    width: parent.width
                    text: entry.modelData.label ?? ""
                    iconName: entry.modelData.icon ?? ""
                    danger: !!entry.modelData.danger
                    enabled: !entry.modelData.disabled
                    highlighted: entry.index === navigator.highlightedIndex
                    outlineOpacity: 0.4
                    Accessible.role: Accessible.MenuItem
                    onHoveredChanged: {
                        if (hovered && enabled)
                            navigator.highlightedIndex = entry.index
                    }
                    onClicked: menu.choose(entry.index)
                }
            }

            T.ScrollBar.vertical: ThinScrollBar {}
        }
    }
}
