import QtQuick
import QtQuick.Layouts
import Veskar.Ui
import Veskar.App

// The private invites of the administration dialog: the form that makes a code, the fresh code
// shown once, and the list with revoking. The code lives in this panel only, so it is gone with
// the dialog.
ColumnLayout {
    id: root
    objectName: "invitesPanel"

    readonly property alias controller: controller

    spacing: 12

    InvitesPanelController {
        id: controller
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 4
        implicitHeight: 1
        color: Theme.border
    }

    Text {
        Layout.topMargin: 4
        text: "Convites privados"
        font.family: Theme.fontFamily
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: Theme.foreground
        textFormat: Text.PlainText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        Layout.fillWidth: true
        text: "O cadastro só aceita códigos gerados por administradores. O código completo aparece uma única vez."
        font.family: Theme.fontFamily
        font.pixelSize: 13
        color: Theme.mutedForeground
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }

    // The form: identification, uses and validity in 2 : 1 : 1.
    GridLayout {
        Layout.fillWidth: true
        columns: 3
        columnSpacing: 12
        rowSpacing: 8

        FieldLabel { text: "Identificação"; Layout.fillWidth: true; Layout.preferredWidth: 2 }
        FieldLabel { text: "Usos"; Layout.fillWidth: true; Layout.preferredWidth: 1 }
        FieldLabel { text: "Validade (dias)"; Layout.fillWidth: true; Layout.preferredWidth: 1 }

        FieldInput {
            id: labelField
            objectName: "inviteLabel"
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            placeholderText: "Convite para o grupo"
            text: controller.label
            onTextEdited: controller.label = text
            onAccepted: controller.submit()
            Accessible.name: "Identificação"
            Accessible.description: controller.labelHint
        }
        FieldInput {
            objectName: "inviteUses"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            inputMethodHints: Qt.ImhDigitsOnly
            text: controller.uses
            onTextEdited: controller.uses = text
            onAccepted: controller.submit()
            Accessible.name: "Usos"
            Accessible.description: controller.usesHint
        }
        FieldInput {
            objectName: "inviteDays"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            inputMethodHints: Qt.ImhDigitsOnly
            text: controller.days
            onTextEdited: controller.days = text
            onAccepted: controller.submit()
            Accessible.name: "Validade (dias)"
            Accessible.description: controller.daysHint
        }

        InlineError {
            objectName: "inviteLabelHint"
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            Layout.alignment: Qt.AlignTop
            text: controller.labelHint
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        InlineError {
            objectName: "inviteUsesHint"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            text: controller.usesHint
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        InlineError {
            objectName: "inviteDaysHint"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            text: controller.daysHint
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }

    Button {
        objectName: "inviteCreate"
        text: controller.createLabel
        enabled: !controller.busy
        onClicked: controller.submit()
    }

    // The fresh code, shown once.
    Rectangle {
        objectName: "inviteCodeBox"
        Layout.fillWidth: true
        visible: controller.newCode.length > 0
        implicitHeight: codeColumn.implicitHeight + 32
        radius: 20
        color: Theme.alpha(Theme.primary, 0.06)
        border.width: 1
        border.color: Theme.primary

        ColumnLayout {
            id: codeColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 8

            FieldLabel {
                text: "Copie agora e envie em particular"
                color: Theme.primary
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                FieldInput {
                    objectName: "inviteCode"
                    Layout.fillWidth: true
                    readOnly: true
                    text: controller.newCode
                    font.family: "monospace"
                    Accessible.name: "Novo código privado"
                }
                Button {
                    objectName: "inviteCopy"
                    text: "Copiar código"
                    onClicked: controller.copyCode()
                }
                Button {
                    objectName: "inviteHide"
                    variant: "ghost"
                    text: "Ocultar"
                    onClicked: controller.hideCode()
                }
            }
        }
    }

    InlineError {
        objectName: "invitesError"
        Layout.fillWidth: true
        text: controller.error
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    Text {
        objectName: "invitesEmpty"
        visible: controller.inviteCount === 0
        text: "Nenhum convite criado."
        font.family: Theme.fontFamily
        font.pixelSize: 13
        color: Theme.mutedForeground
        textFormat: Text.PlainText
    }

    Column {
        objectName: "inviteList"
        Layout.fillWidth: true
        spacing: 6
        Accessible.role: Accessible.List
        Accessible.name: "Convites"

        Repeater {
            model: controller.invites
            delegate: Rectangle {
                objectName: "inviteRow"
                readonly property string inviteId: model.id
                width: parent.width
                height: 56
                radius: 14
                color: Theme.alpha(Theme.foreground, 0.03)
                border.width: 1
                border.color: Theme.border
                Accessible.role: Accessible.ListItem
                Accessible.name: model.label
                Accessible.description: model.line

                Column {
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.right: revoke.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        width: parent.width
                        text: model.label
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        color: Theme.foreground
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    Text {
                        objectName: "inviteLine"
                        width: parent.width
                        text: model.line
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                        color: Theme.mutedForeground
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                }
                Button {
                    id: revoke
                    objectName: "inviteRevoke"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !model.revoked
                    width: visible ? implicitWidth : 0
                    height: 36
                    variant: "destructive"
                    text: "Revogar"
                    enabled: !controller.busy
                    onClicked: controller.requestRevoke(parent.inviteId)
                }
            }
        }
    }

    Loader {
        active: controller.revokeOpen
        sourceComponent: ConfirmAction {
            objectName: "revokeConfirm"
            title: "Revogar convite?"
            description: controller.revokeDescription
            actionLabel: "Revogar"
            busy: controller.busy
            error: controller.error
            onConfirm: controller.confirmRevoke()
            onClose: controller.cancelRevoke()
        }
    }
}
