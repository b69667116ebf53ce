import QtQuick
import Veskar.Ui
import Veskar.App

// The sign-in screen: e-mail and password on the glass card.
AuthScreen {
    id: page
    objectName: "loginPage"
    showsNotes: form.error.length > 0 || form.invalidField.length > 0

    property alias controller: form

    title: "Bem-vindo de volta!"
    subtitle: "Entre na sua comunidade privada."
    fieldsTopPadding: 32

    function focusField(field) {
        const fields = { "email": emailField, "password": passwordField }
        const target = fields[field]
        if (!target)
            return
        target.forceActiveFocus()
        reveal(target)
    }

    // The user starts at the e-mail.
    Component.onCompleted: emailField.forceActiveFocus()

    LoginController {
        id: form
        onFieldRejected: field => page.focusField(field)
    }

    // Made while there is an error to show.
    Loader {
        width: parent.width
        active: form.error.length > 0
        visible: active
        // Its file is read the first time an error shows.
        source: active ? Qt.resolvedUrl("AuthErrorBox.qml") : ""
        onLoaded: item.text = Qt.binding(() => form.error)
    }

    AuthField {
        id: emailField
        objectName: "emailField"
        width: parent.width
        label: "E-MAIL"
        inputMethodHints: FieldHints.Email
        hint: form.invalidField === "email" ? form.fieldHint : ""
        onTextChanged: form.email = text
        onAccepted: form.submit()
    }

    AuthField {
        id: passwordField
        objectName: "passwordField"
        width: parent.width
        label: "SENHA"
        echoMode: TextInput.Password
        hint: form.invalidField === "password" ? form.fieldHint : ""
        onTextChanged: form.password = text
        onAccepted: form.submit()
    }

    Button {
        objectName: "submitButton"
        width: parent.width
        variant: "brand"
        text: form.busy ? "Entrando..." : "Entrar"
        enabled: !form.busy
        onClicked: form.submit()
    }

    Row {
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
