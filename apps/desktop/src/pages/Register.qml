import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Veskar.Ui
import Veskar.App

// The registration screen: the same card as the sign-in screen, with the four fields of a new
// account, scrolling when the window is too low for it.
Item {
    id: page
    objectName: "registerPage"

    property alias controller: form

    RegisterController {
        id: form
        onFieldRejected: field => page.focusField(field)
    }

    function focusField(field) {
        const fields = {
            "username": usernameField,
            "inviteCode": inviteField,
            "email": emailField,
            "password": passwordField
        }
        const target = fields[field]
        if (!target)
            return
        target.forceActiveFocus()
        reveal(target)
    }

    // Scrolls the form so that `item` and the hint under it are in view.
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
        T.ScrollBar.vertical: ThinScrollBar {}

        AuthCard {
            id: card
            backdrop: authBackground
            width: Math.min(implicitWidth, scroller.width - 32)
            x: (scroller.width - width) / 2
            y: Math.max(16, (scroller.height - height) / 2)

            ColumnLayout {
                width: parent.width
                spacing: 0

                BrandMark {
                    Layout.alignment: Qt.AlignHCenter
                }

                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 20
                    text: "Criar uma conta"
                    color: Theme.foreground
                    font.family: Theme.fontFamily
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    spacing: 16

                    AuthErrorBox {
                        Layout.fillWidth: true
                        text: form.error
                    }

                    AuthField {
                        id: usernameField
                        objectName: "usernameField"
                        Layout.fillWidth: true
                        label: "NOME DE USUÁRIO"
                        inputMethodHints: Qt.ImhNoAutoUppercase
                        hint: form.invalidField === "username" ? form.fieldHint : ""
                        onTextChanged: form.username = text
                        onAccepted: form.submit()
                    }

                    AuthField {
                        id: inviteField
                        objectName: "inviteCodeField"
                        Layout.fillWidth: true
                        label: "CÓDIGO PRIVADO DE CONVITE"
                        note: "Peça um convite a um administrador da comunidade."
                        // One-time codes are typed or pasted whole; no prediction or capitals.
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        maximumLength: form.inviteCodeMaxLength
                        hint: form.invalidField === "inviteCode" ? form.fieldHint : ""
                        onTextChanged: form.inviteCode = text
                        onAccepted: form.submit()
                    }

                    AuthField {
                        id: emailField
                        objectName: "emailField"
                        Layout.fillWidth: true
                        label: "E-MAIL"
                        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                        hint: form.invalidField === "email" ? form.fieldHint : ""
                        onTextChanged: form.email = text
                        onAccepted: form.submit()
                    }

                    AuthField {
                        id: passwordField
                        objectName: "passwordField"
                        Layout.fillWidth: true
                        label: "SENHA"
                        note: "Mínimo 8 caracteres"
                        echoMode: TextInput.Password
                        hint: form.invalidField === "password" ? form.fieldHint : ""
                        onTextChanged: form.password = text
                        onAccepted: form.submit()
                    }

                    Button {
                        objectName: "submitButton"
                        Layout.fillWidth: true
                        variant: "brand"
                        text: form.busy ? "Registrando..." : "Continuar"
                        enabled: !form.busy
                        onClicked: form.submit()
                    }

                    TextLink {
                        objectName: "loginLink"
                        Layout.alignment: Qt.AlignHCenter
                        text: "Já tem uma conta?"
                        onClicked: Navigation.navigate("/login")
                    }
                }
            }
        }
    }
}
