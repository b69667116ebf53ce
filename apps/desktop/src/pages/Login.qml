import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Veskar.Ui
import Veskar.App

// The sign-in screen: the glass card centred over the glowing background, scrolling when the
// window is too low for it.
Item {
    id: page
    objectName: "loginPage"

    property alias controller: form

    LoginController {
        id: form
        onFieldRejected: field => page.focusField(field)
    }

    function focusField(field) {
        const fields = { "email": emailField, "password": passwordField }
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
                    text: "Bem-vindo de volta!"
                    color: Theme.foreground
                    font.family: Theme.fontFamily
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }

                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    text: "Entre na sua comunidade privada."
                    color: Theme.mutedForeground
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.baseFontPixelSize
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 32
                    spacing: 16

                    AuthErrorBox {
                        Layout.fillWidth: true
                        text: form.error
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
                        echoMode: TextInput.Password
                        hint: form.invalidField === "password" ? form.fieldHint : ""
                        onTextChanged: form.password = text
                        onAccepted: form.submit()
                    }

                    Button {
                        objectName: "submitButton"
                        Layout.fillWidth: true
                        variant: "brand"
                        text: form.busy ? "Entrando..." : "Entrar"
                        enabled: !form.busy
                        onClicked: form.submit()
                    }

                    Row {
                        Layout.fillWidth: true

                        Text {
                            anchors.baseline: registerLink.baseline
                            text: "Precisa de uma conta? "
                            color: Theme.mutedForeground
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            textFormat: Text.PlainText
                        }

                        TextLink {
                            id: registerLink
                            objectName: "registerLink"
                            text: "Registrar"
                            onClicked: Navigation.navigate("/register")
                        }
                    }
                }
            }
        }
    }
}
