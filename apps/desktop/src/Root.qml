import QtQuick
import Veskar.App

// The interface of the window "main", outermost first below the host's error boundary:
// the navigation state (the Navigation singleton), the update gate, then the application.
Item {
    id: root
    anchors.fill: parent

    UpdateGate {
        anchors.fill: parent

        App {
            anchors.fill: parent
        }
    }
}
