import QtQuick
import QtTest
import Veskar.App

// The test case itself is invisible; pages are created under this visible root.
Item {
    id: root
    width: 900
    height: 900

    TestCase {
        id: testCase
        name: "Register"
        when: windowShown

        Component {
            id: registerPage
            Register {
                width: root.width
                height: root.height
            }
        }

        function init() {
            fixture.reset()
            SessionStore.logout()
            Navigation.replace("/register")
        }

        function open() {
            const page = createTemporaryObject(registerPage, root)
            verify(page)
            return page
        }

        function part(page, name) {
            const item = findChild(page, name)
            verify(item, name)
            return item
        }

        // Error boxes and hints are made while they have something to say, and go when they
        // have not: the part as shown now, or null.
        function shown(page, name) {
            const item = findChild(page, name)
            return item && item.visible ? item : null
        }

        function waitForText(page, name, text) {
            tryVerify(() => shown(page, name) && shown(page, name).text === text, 5000,
                      name + ": " + text)
        }

        function fill(page, values) {
            part(page, "usernameFieldInput").text = values.username
            part(page, "inviteCodeFieldInput").text = values.inviteCode
            part(page, "emailFieldInput").text = values.email
            part(page, "passwordFieldInput").text = values.password
        }

        readonly property var valid: ({
            username: "bruno", inviteCode: "CONVITE-123", email: "bruno@example.com",
            password: "12345678"
        })

        function withValues(changes) {
            return Object.assign({}, valid, changes)
        }

        function test_field_rules_keep_request_from_leaving_data() {
            return [
                { tag: "no user name", values: withValues({ username: "" }), field: "username",
                  hint: "Preencha este campo." },
                { tag: "no invite code", values: withValues({ inviteCode: "" }), field: "inviteCode",
                  hint: "Preencha este campo." },
                { tag: "e-mail without @", values: withValues({ email: "bruno.example.com" }),
                  field: "email", hint: "Informe um e-mail válido." },
                { tag: "password of 7", values: withValues({ password: "1234567" }), field: "password",
                  hint: "Use pelo menos 8 caracteres." },
                { tag: "first failing field wins", values: withValues({ username: "", password: "1" }),
                  field: "username", hint: "Preencha este campo." },
            ]
        }

        function test_field_rules_keep_request_from_leaving(data) {
            const page = open()
            fill(page, data.values)
            part(page, "emailFieldInput").forceActiveFocus()
            keyClick(Qt.Key_Return)

            verify(part(page, data.field + "FieldInput").activeFocus)
            compare(shown(page, data.field + "FieldHint").text, data.hint)
            compare(part(page, "submitButton").text, "Continuar")
            verify(!page.controller.busy)
            compare(fixture.requestCount, 0)
        }

        function test_invite_code_field_takes_at_most_160() {
            const page = open()
            const invite = part(page, "inviteCodeFieldInput")
            invite.text = "x".repeat(200)
            compare(invite.text.length, 160)
        }

        function test_fields_ask_for_fitting_keyboards_data() {
            return [
                { tag: "username", hints: Qt.ImhNoAutoUppercase },
                { tag: "inviteCode", hints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase },
                { tag: "email", hints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase },
            ]
        }

        function test_fields_ask_for_fitting_keyboards(data) {
            const page = open()
            compare(part(page, data.tag + "FieldInput").inputMethodHints, data.hints)
        }

        function test_password_of_8_is_sent_while_busy_label_shows() {
            fixture.hold = true
            const page = open()
            fill(page, withValues({ inviteCode: "  código com espaços  " }))
            const button = part(page, "submitButton")
            mouseClick(button)

            compare(button.text, "Registrando...")
            verify(!button.enabled)
            tryCompare(fixture, "requestCount", 1)
            compare(fixture.lastPath, "/api/auth/register")
            compare(fixture.lastBody.username, "bruno")
            compare(fixture.lastBody.inviteCode, "  código com espaços  ")
            compare(fixture.lastBody.email, "bruno@example.com")
            compare(fixture.lastBody.password, "12345678")

            fixture.release(400, JSON.stringify({ message: "Convite inválido ou expirado." }))
            tryCompare(button, "text", "Continuar")
            compare(shown(page, "errorText").text, "Convite inválido ou expirado.")
            verify(shown(page, "errorBox"))
        }

        function test_fallback_text_when_answer_cannot_sign_in() {
            fixture.respondWith(201, JSON.stringify({ user: { id: "u2" } }))
            const page = open()
            fill(page, valid)
            mouseClick(part(page, "submitButton"))
            waitForText(page, "errorText", "Falha ao registrar")
            verify(!SessionStore.isAuthenticated)
        }

        function test_opens_with_focus_on_the_first_field() {
            const page = open()
            tryVerify(() => part(page, "usernameFieldInput").activeFocus, 2000)
        }

        // In a window too low for the card with its error, everything down to the sign-in link
        // is reached by scrolling, and the scroll bar shows it.
        function test_whole_card_reachable_in_a_low_window() {
            fixture.respondWith(400, JSON.stringify({ message: "Convite inválido ou expirado." }))
            const page = open()
            page.height = 558 // an 800 × 600 window under its title bar
            fill(page, valid)
            page.controller.submit()
            waitForText(page, "errorText", "Convite inválido ou expirado.")
            waitForRendering(page)
            const scroller = part(page, "authScroller")
            const link = part(page, "loginLink")
            const bar = part(page, "authScrollBar")
            verify(bar.item && bar.item.visible && bar.width > 0, "the scroll bar shows")
            scroller.contentY = scroller.contentHeight - scroller.height
            const bottom = link.mapToItem(scroller, 0, link.height).y
            verify(bottom <= scroller.height, "the link is in view at the end: " + bottom)
        }

        function test_login_link_navigates() {
            const page = open()
            mouseClick(part(page, "loginLink"))
            compare(Navigation.location, "/login")
        }
}
}
