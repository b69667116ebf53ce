import QtQuick
import QtQuick.Templates as T
import Veskar.Ui

// One row of a menu: icon, label, optional description, and a check mark when selected.
// Select options outline the highlight at 50 %, action entries at 40 %.
T.AbstractButton {
    id: row

    property string iconName
    // Instead of an icon of the set: a glyph of the caller's, made with `glyphData` as
    // `modelData` (the presence glyphs of the status picker).
    property Component glyph: null
    property var glyphData
    property string description
    property bool highlighted: false
    property bool selected: false
    property bool danger: false
    property real outlineOpacity: 0.5

    readonly property color textColor: danger ? (Theme.isLight ? "#BE123C" : "#FDA4AF")
                                              : Theme.foreground

    implicitWidth: Math.max(160, content.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(44, content.implicitHeight + topPadding + bottomPadding)
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    opacity: enabled ? 1 : 0.4
    font.family: Theme.fontFamily
    font.pixelSize: 14

    Accessible.name: text
    Accessible.description: description

    contentItem: Item {
        id: content
        implicitWidth: (glyphBox.visible ? glyphBox.width + 12 : 0) + texts.implicitWidth
                       + (check.visible ? check.width + 12 : 0)
        implicitHeight: Math.max(texts.implicitHeight, 16)

        Item {
            id: glyphBox
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            visible: row.iconName.length > 0 || row.glyph !== null

            StrokeIcon {
                anchors.fill: parent
                name: row.iconName
                size: 16
                color: row.textColor
                visible: row.glyph === null
            }
            Loader {
                anchors.fill: parent
                sourceComponent: row.glyph
                property var modelData: row.glyphData
            }
        }

        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: glyphBox.visible ? glyphBox.right : parent.left
            anchors.leftMargin: glyphBox.visible ? 12 : 0
            anchors.right: check.visible ? check.left : parent.right
            anchors.rightMargin: check.visible ? 12 : 0
            spacing: 2

            Text {
                width: parent.width
                text: row.text
                font: row.font
                color: row.textColor
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            Text {
                width: parent.width
                visible: row.description.length > 0
                text: row.description
                font.family: Theme.fontFamily
                font.pixelSize: 12
                color: Theme.mutedForeground
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
        }

        StrokeIcon {
            id: check
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "check"
            size: 16
            color: Theme.primary
            visible: row.selected
        }
    }

    background: Rectangle {
        radius: 14
        color: row.highlighted ? Theme.accentColor
                               : row.selected ? Theme.alpha(Theme.primary, 0.1) : "transparent"
        border.width: row.highlighted ? 1 : 0
        border.color: Theme.alpha(Theme.primary, row.outlineOpacity)
        Behavior on color {
            ColorAnimation { duration: Theme.motionFast }
        }
    }
}
