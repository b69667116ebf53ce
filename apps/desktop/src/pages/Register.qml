import QtQuick
import Veskar.Ui
import Veskar.App

// The registration screen: the four fields of a new account on the sign-in screen's card.
AuthScreen {
    id: page
    objectName: "registerPage"
    showsNotes: form.error.length > 0 || form.invalidField.length > 0

    property alias controller: form

    title: "Criar uma conta"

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

    // The user starts at the first field.
    Component.onCompleted: usernameField.forceActiveFocus()

    RegisterController {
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
        id: usernameField
        objectName: "usernameField"
        width: parent.width
        label: "NOME DE USUÁRIO"
        inputMethodHints: FieldHints.Name
        hint: form.invalidField === "username" ? form.fieldHint : ""
        onTextChanged: form.username = text
        onAccepted: form.submit()
    }

    AuthField {
        id: inviteField
        objectName: "inviteCodeField"
        width: parent.width
        label: "CÓDIGO PRIVADO DE CONVITE"
        note: "Peça um convite a um administrador da comunidade."
        // One-time codes are typed or pasted whole; no prediction or capitals.
        inputMethodHints: FieldHints.Code
        maximumLength: form.inviteCodeMaxLength
        hint: form.invalidField === "inviteCode" ? form.fieldHint : ""
        onTextChanged: form.inviteCode = text
        onAccepted: form.submit()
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
        note: "Mínimo 8 caracteres"
        echoMode: TextInput.Password
        hint: form.invalidField === "password" ? form.fieldHint : ""
        onTextChanged: form.password = text
        onAccepted: form.submit()
    }

    Button {
        objectName: "submitButton"
        width: parent.width
        variant: "brand"
        text: form.busy ? "Registrando..." : "Continuar"
        enabled: !form.busy
        onClicked: form.submit()
    }

    TextLink {
        objectName: "loginLink"
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Já tem uma conta?"
        onClicked: Navigation.navigate("/login")
    }
}
