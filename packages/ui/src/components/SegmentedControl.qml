import QtQuick
import QtQuick.Templates as T
import Veskar.Ui

// The `segmented-control` style: a row of equal-width buttons, one of them active. The caller
// owns the value; a press reports it with `valueChange(value)`.
//
//     SegmentedControl {
//         options: [{ value: "all", label: "Todas" }, { value: "none", label: "Nenhuma" }]
//         value: prefs.notificationMode
//         onValueChange: value => Appearance.setPreference("notificationMode", value)
//     }
Rectangle {
    id: root

    property var options: []
    property string value
    property string accessibleName

    signal valueChange(string value)

    implicitWidth: Math.max(230, segments.implicitWidth + 8)
    implicitHeight: Math.max(32, segments.implicitHeight) + 8
    radius: 12
    color: Qt.rgba(0, 0, 0, 0.2)
    Accessible.role: Accessible.Grouping
    Accessible.name: accessibleName

    Row {
        id: segments
        x: 4
        y: 4
        width: parent.width - 8
        height: parent.height - 8

        Repeater {
            model: root.options

            T.Button {
                id: segment
                required property var modelData
                required property int index
                readonly property bool active: String(modelData.value) === root.value

                width: segments.width / Math.max(1, root.options.length)
                height: segments.height
                implicitWidth: label.implicitWidth + 24
                implicitHeight: 32
                text: modelData.label ?? ""
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                checkable: false
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.Medium

                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.checkable: true
                Accessible.checked: active

                onClicked: root.valueChange(String(modelData.value))
                Keys.onLeftPressed: root.step(index, -1)
                Keys.onRightPressed: root.step(index, 1)

                contentItem: Text {
                    id: label
                    text: segment.text
                    font: segment.font
                    color: segment.active || segment.hovered ? Theme.foreground
                                                             : Theme.mutedForeground
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
                background: Rectangle {
                    radius: 9
                    color: segment.active ? (Theme.isLight ? "#FFFFFF" : Qt.rgba(1, 1, 1, 0.1))
                                          : "transparent"
                    // Small shadow under the active button.
                    Rectangle {
                        z: -1
                        visible: segment.active
                        anchors.fill: parent
                        anchors.topMargin: 1
                        anchors.bottomMargin: -1
                        radius: parent.radius
                        color: Qt.rgba(0, 0, 0, 0.18)
                    }
                    FocusRing {
                        visible: segment.visualFocus
                        controlRadius: 9
                    }
                }
            }
        }
    }

    function step(from, direction) {
        const next = from + direction
        if (next < 0 || next >= options.length)
            return
        valueChange(String(options[next].value))
        const item = segments.children[next]
        if (item)
            item.forceActiveFocus()
    }
}
