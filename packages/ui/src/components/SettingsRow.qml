import QtQuick
import Veskar.Ui

// The `settings-row` style: title and optional description on the left, the control on the
// right, a divider under every row but the last of its group. In a row holding a toggle switch
// or a slider a click anywhere on the row acts on that control.
Item {
    id: row

    property string title
    property string description
    default property alias control: holder.data
    readonly property bool isSettingsRow: true
    readonly property Item controlItem: holder.children.length > 0 ? holder.children[0] : null
    readonly property bool isLast: {
        const siblings = parent ? parent.children : []
        for (let i = siblings.length - 1; i >= 0; --i) {
            if (siblings[i].isSettingsRow && siblings[i].visible)
                return siblings[i] === row
        }
        return true
    }

    width: parent ? parent.width : implicitWidth
    implicitWidth: texts.implicitWidth + holder.implicitWidth + 20 + 32
    implicitHeight: Math.max(66, Math.max(texts.implicitHeight, holder.implicitHeight) + 24)

    MouseArea {
        anchors.fill: parent
        onClicked: {
            const c = row.controlItem
            if (!c || !c.enabled)
                return
            if (c.checkable !== undefined && typeof c.toggle === "function") {
                c.toggle()
                c.toggled()
            }
            c.forceActiveFocus()
        }
    }

    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: holder.left
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            width: parent.width
            text: row.title
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Theme.foreground
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Text {
            width: parent.width
            visible: row.description.length > 0
            text: row.description
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: Theme.mutedForeground
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }

    Item {
        id: holder
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: row.controlItem ? row.controlItem.implicitWidth : 0
        implicitHeight: row.controlItem ? row.controlItem.implicitHeight : 0
        width: implicitWidth
        height: implicitHeight
    }

    Rectangle {
        visible: !row.isLast
        anchors.bottom: parent.bottom
        x: 16
        width: parent.width - 32
        height: 1
        color: Theme.alpha(Theme.border, 0.6)
    }
}
