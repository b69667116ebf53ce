import QtQuick
import QtQuick.Templates as T
import Veskar.Ui
import Veskar.App

// The members panel: who is here and who is not, searchable, each person with their profile
// card and action menu. Its search and open card last while the panel is shown.
Item {
    id: panel
    objectName: "userList"

    // Hides the panel (the chat screen's operation); offered on windows under 1280 px.
    property var closePanel: null
    // The person whose card is open, and the row it opened beside.
    property string cardUserId: ""
    property rect cardAnchor

    function openCard(user, item) {
        const p = item.mapToItem(null, 0, 0)
        cardAnchor = Qt.rect(p.x, p.y, item.width, item.height)
        cardUserId = user && user.id ? user.id : ""
    }

    MemberListModel {
        id: members
    }

    // Header.
    Item {
        id: header
        width: parent.width
        height: 56

        Column {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: closeButton.visible ? closeButton.left : parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                text: "Pessoas"
                color: Theme.foreground
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                textFormat: Text.PlainText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "memberCounts"
                width: parent.width
                text: members.onlineCount + " por aqui · " + members.totalCount + " membros"
                color: Theme.mutedForeground
                font.family: Theme.fontFamily
                font.pixelSize: 12
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
        }
        IconButton {
            id: closeButton
            objectName: "closeMembersButton"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            visible: panel.Window.width > 0 && panel.Window.width < 1280
                     && typeof panel.closePanel === "function"
            iconName: "x"
            iconSize: 16
            text: "Fechar membros"
            onClicked: panel.closePanel()
        }
    }

    // Search.
    Item {
        id: searchBox
        anchors.top: header.bottom
        x: 12
        width: parent.width - 24
        height: 38

        FieldInput {
            id: search
            objectName: "memberSearch"
            anchors.fill: parent
            placeholderText: "Buscar pessoa"
            Accessible.name: "Buscar pessoa"
            text: members.search
            onTextChanged: members.search = text
            input.leftPadding: 34
        }
        Icon {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            size: 15
            color: Theme.mutedForeground
        }
    }

    ListView {
        id: list
        objectName: "memberListView"
        anchors.top: searchBox.bottom
        anchors.topMargin: 4
        anchors.bottom: parent.bottom
        x: 8
        width: parent.width - 16
        clip: true
        model: members
        spacing: 2
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: false
        Accessible.role: Accessible.List
        Accessible.name: "Pessoas"
        T.ScrollBar.vertical: ThinScrollBar {}

        section.property: "group"
        section.delegate: MemberGroup {
            required property string section
            group: section
            count: section === "online" ? members.shownOnline : members.shownOffline
        }

        delegate: UserActions {
            id: wrapper
            required property var record
            width: ListView.view.width
            user: record
            more: true
            moreShown: memberRow.hovered || memberRow.activeFocus
            onProfile: panel.openCard(record, memberRow)

            MemberRow {
                id: memberRow
                objectName: "memberRow"
                width: wrapper.width
                user: wrapper.record
                cardOpen: panel.cardUserId.length > 0 && wrapper.record
                          && panel.cardUserId === wrapper.record.id
                onClicked: panel.openCard(wrapper.record, memberRow)
            }
        }
    }

    // The panel's profile card, one at a time.
    Loader {
        active: panel.cardUserId.length > 0
        sourceComponent: UserProfileCard {
            user: ChatStore.user(panel.cardUserId)
            anchor: panel.cardAnchor
            onClose: panel.cardUserId = ""
        }
    }
}
