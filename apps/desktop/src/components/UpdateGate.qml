import QtQuick

// Reserved for a check for updates before the interface is shown. The check is switched off,
// so the content is shown at once and the gate holds no visible state.
Item {
    default property alias content: holder.data

    Item {
        id: holder
        anchors.fill: parent
    }
}
