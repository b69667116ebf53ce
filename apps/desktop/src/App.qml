import QtQuick
import Veskar.Ui
import Veskar.App

// The restoring screen while a stored session is being confirmed, otherwise the window frame:
// the title bar, the route area and the screen-share settings panel.
Item {
    id: app

    AppController {
        id: controller
    }

    Component.onCompleted: {
        // Appearance first: the stored preferences, then the system colour scheme is followed.
        Appearance.start()
        controller.start()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // Compiled and made only while it shows: most starts never need it.
    Loader {
        anchors.fill: parent
        active: SessionStore.isHydrating
        source: "components/RestoringScreen.qml"
    }

    Item {
        id: frame
        anchors.fill: parent
        visible: !SessionStore.isHydrating

        TitleBar {
            id: titleBar
            anchors.left: parent.left
            anchors.right: parent.right
            // The call view expanded over the whole window hides the bar.
            callExpanded: UiStore.callExpanded
        }

        Item {
            id: routeArea
            objectName: "routeArea"
            anchors.top: titleBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true

            Loader {
                id: routeLoader
                objectName: "routeLoader"
                anchors.fill: parent
                active: !SessionStore.isHydrating
                // A screen is compiled the first time it is asked for, not with the window; the
                // host has the first one compiling while the window's frame is made.
                sourceComponent: controller.page ? Qt.createComponent(controller.page) : null
                onLoaded: {
                    // The chat screen follows the route's channel.
                    if (item.objectName === "chatPage")
                        item.channelId = Qt.binding(() => controller.channelId)
                }
                onStatusChanged: {
                    if (status === Loader.Error)
                        controller.reportScreenFailure(
                            sourceComponent ? sourceComponent.errorString() : "",
                            controller.page)
                }
            }
        }
    }

    // The screen-share settings panel, made the first time the call asks for it, then kept:
    // most sessions never share a screen.
    Loader {
        id: shareSettings
        active: false
        source: "components/ScreenShareSettings.qml"

        Connections {
            target: VoiceStore
            function onChanged() {
                if (VoiceStore.shareSettingsOpen)
                    shareSettings.active = true
            }
        }
    }
}
