import QtQuick
import Veskar.Ui
import Veskar.App

// The frame of the sign-in and registration screens: the glowing background and the glass card
// centred over it, with the brand mark, `title` and the optional `subtitle` at its top. The
// screen's fields go in as children, stacked 16 px apart under the titles. The card scrolls when
// the window is too low for it.
Item {
    id: screen

    default property alias fields: fieldColumn.data
    property string title
    property string subtitle
    // Space between the titles and the first field.
    property real fieldsTopPadding: 24
    // The error box or a field's hint is showing. The card is centred by its height without
    // them, so that they never move the fields when they appear: the card grows downwards.
    property bool showsNotes: false
    property real restingHeight: 0

    function settle() {
        if (!showsNotes)
            restingHeight = card.height
    }
    // Later, once a note and the flag that announces it have both been taken into account.
    onShowsNotesChanged: Qt.callLater(settle)
    Component.onCompleted: settle()

    // Scrolls the card so that `item` and the hint under it are in view.
    function reveal(item) {
        const top = item.mapToItem(scroller.contentItem, 0, 0).y - 16
        const bottom = top + item.height + 32
        if (top < scroller.contentY)
            scroller.contentY = Math.max(0, top)
        else if (bottom > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(scroller.contentHeight - scroller.height,
                                         bottom - scroller.height)
    }

    AuthBackground {
        id: authBackground
        anchors.fill: parent
    }

    Flickable {
        id: scroller
        objectName: "authScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.height + 32)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        AuthCard {
            id: card
            backdrop: authBackground
            width: Math.min(implicitWidth, scroller.width - 32)
            x: (scroller.width - width) / 2
            y: Math.max(16, (scroller.height - screen.restingHeight) / 2)
            onHeightChanged: Qt.callLater(screen.settle)

            Column {
                id: content
                width: parent.width

                BrandMark {
                    anchors.horizontalCenter: parent.horizontalCenter
                }

                Text {
                    width: content.width
                    topPadding: 20
                    text: screen.title
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    color: Theme.foreground
                    font.family: Theme.fontFamily
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }

                Text {
                    width: content.width
                    topPadding: 24
                    visible: screen.subtitle.length > 0
                    text: screen.subtitle
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.mutedForeground
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.baseFontPixelSize
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }

                Column {
                    id: fieldColumn
                    width: content.width
                    topPadding: screen.fieldsTopPadding
                    spacing: 16
                }
            }
        }
    }

    ViewScrollBar {
        objectName: "authScrollBar"
        flickable: scroller
        anchors.top: scroller.top
        anchors.bottom: scroller.bottom
        anchors.right: scroller.right
    }
}
