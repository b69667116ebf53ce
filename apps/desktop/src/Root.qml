import QtQuick
import Veskar.App

// The interface of the window "main", outermost first below the host's error boundary:
// the navigation state (the Navigation singleton), the update gate, then the application; over
// everything, our screen picker when display capture asks the user.
Item {
    id: root
    anchors.fill: parent

    UpdateGate {
        anchors.fill: parent

        App {
            anchors.fill: parent
        }
    }

    // Made the first time it is asked for, then kept: most sessions never share a screen.
    Loader {
        id: screenPicker
        anchors.fill: parent
        active: false
        source: "components/ScreenPickerDialog.qml"

        Connections {
            target: ScreenPicker
            function onOpenChanged() {
                if (ScreenPicker.open)
                    screenPicker.active = true
            }
        }
    }
}
