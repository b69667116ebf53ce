import QtQuick
import QtTest
import Veskar.App

// The test case itself is invisible; pages are created under this visible root.
Item {
    id: root
    width: 900
    height: 760

    TestCase {
        id: testCase
        name: "Login"
        when: windowShown

        Component {
            id: loginPage
            Login {
                width: root.width
                height: root.height
            }
        }

        readonly property string userAnswer: JSON.stringify({
            user: { id: "u1", username: "ana", email: "ana@example.com" },
            tokens: { accessToken: "access-1", refreshToken: "refresh-1", expiresIn: 900 }
        })

        function init() {
            fixture.reset()
            SessionStore.logout()
            Navigation.replace("/login")
        }

        function open() {
            const page = createTemporaryObject(loginPage, root)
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

        function fill(page, email, password) {
            part(page, "emailFieldInput").text = email
            part(page, "passwordFieldInput").text = password
        }

        function test_field_rules_keep_request_from_leaving_data() {
            return [
                { tag: "nothing typed", email: "", password: "", field: "email",
                  hint: "Preencha este campo." },
                { tag: "e-mail without @", email: "ana.example.com", password: "segredo123",
                  field: "email", hint: "Informe um e-mail válido." },
                { tag: "e-mail without domain", email: "ana@", password: "segredo123",
                  field: "email", hint: "Informe um e-mail válido." },
                { tag: "no password", email: "ana@example.com", password: "", field: "password",
                  hint: "Preencha este campo." },
            ]
        }

        function test_field_rules_keep_request_from_leaving(data) {
            const page = open()
            fill(page, data.email, data.password)
            part(page, "passwordFieldInput").forceActiveFocus()
            keyClick(Qt.Key_Return)

            const rejected = part(page, data.field + "FieldInput")
            verify(rejected.activeFocus, "the failing field takes the focus")
            const hint = shown(page, data.field + "FieldHint")
            verify(hint)
            compare(hint.text, data.hint)
            // Under its field, as wide as the field.
            waitForRendering(page)
            const under = rejected.mapToItem(page, 0, rejected.height)
            const at = hint.mapToItem(page, 0, 0)
            verify(at.y >= under.y, at.y + " below " + under.y)
            compare(hint.width, part(page, data.field + "Field").width)
            compare(part(page, "submitButton").text, "Entrar")
            verify(!page.controller.busy)
            compare(fixture.requestCount, 0)

            // Editing the field takes the hint away.
            rejected.text = rejected.text + "x"
            verify(!shown(page, data.field + "FieldHint"))
        }

        function test_busy_label_then_server_error() {
            fixture.hold = true
            const page = open()
            fill(page, "ana@example.com", "  senha com espaços ")
            const button = part(page, "submitButton")
            mouseClick(button)

            compare(button.text, "Entrando...")
            verify(!button.enabled)
            tryCompare(fixture, "requestCount", 1)
            compare(fixture.lastPath, "/api/auth/login")
            compare(fixture.lastBody.email, "ana@example.com")
            compare(fixture.lastBody.password, "  senha com espaços ", "sent exactly as typed")

            // Enter while busy sends nothing more.
            part(page, "passwordFieldInput").forceActiveFocus()
            keyClick(Qt.Key_Return)

            fixture.release(401, JSON.stringify({ message: "E-mail ou senha incorretos." }))
            tryCompare(button, "text", "Entrar")
            verify(button.enabled)
            verify(shown(page, "errorBox"))
            compare(shown(page, "errorText").text, "E-mail ou senha incorretos.")
            compare(shown(page, "errorBox").width, part(page, "emailField").width)
            compare(fixture.requestCount, 1)
            compare(part(page, "emailFieldInput").text, "ana@example.com", "fields keep their content")
            verify(!SessionStore.isAuthenticated)

            // A new submit clears the box before its answer arrives.
            fixture.hold = true
            keyClick(Qt.Key_Return)
            verify(!shown(page, "errorBox"))
            tryCompare(fixture, "requestCount", 2)
            fixture.release(500, JSON.stringify({ message: "" }))
            waitForText(page, "errorText", "Request failed")
        }

        function test_fallback_text_when_answer_cannot_sign_in() {
            fixture.respondWith(200, "{}")
            const page = open()
            fill(page, "ana@example.com", "segredo123")
            part(page, "emailFieldInput").forceActiveFocus()
            keyClick(Qt.Key_Enter)
            waitForText(page, "errorText", "Falha ao fazer login")
            verify(!SessionStore.isAuthenticated)
            compare(Navigation.location, "/login")
        }

        function test_success_signs_in_and_goes_home() {
            fixture.respondWith(200, userAnswer)
            const page = open()
            fill(page, "ana@example.com", "segredo123")
            mouseClick(part(page, "submitButton"))
            tryCompare(SessionStore, "isAuthenticated", true)
            compare(Navigation.location, "/")
            compare(SessionStore.user.username, "ana")
        }

        function test_opens_with_focus_on_the_email() {
            const page = open()
            tryVerify(() => part(page, "emailFieldInput").activeFocus, 2000)
            // The first Tab goes on to the password, not out of the form.
            keyClick(Qt.Key_Tab)
            verify(part(page, "passwordFieldInput").activeFocus)
        }

        // An error grows the card downwards: the card and its heading stay where they were.
        function test_error_does_not_move_the_card() {
            fixture.respondWith(401, JSON.stringify({ message: "E-mail ou senha incorretos." }))
            const page = open()
            waitForRendering(page)
            const card = part(page, "authCard")
            const top = card.y
            fill(page, "ana@example.com", "segredo123")
            page.controller.submit()
            waitForText(page, "errorText", "E-mail ou senha incorretos.")
            wait(50)
            compare(card.y, top)
            // Rejected fields with their hints do not move it either.
            fill(page, "", "")
            page.controller.submit()
            verify(shown(page, "emailFieldHint"))
            wait(50)
            compare(card.y, top)
        }

        function test_register_link_navigates() {
            const page = open()
            mouseClick(part(page, "registerLink"))
            compare(Navigation.location, "/register")
        }

        function test_scrolls_when_window_is_low() {
            const page = open()
            const scrollBar = part(page, "authScrollBar")
            compare(scrollBar.item, null, "no scroll bar while the card fits")
            page.height = 300
            waitForRendering(page)
            const scroller = part(page, "authScroller")
            verify(scroller.contentHeight > scroller.height)
            verify(scrollBar.item && scrollBar.item.visible, "the scroll bar shows once it is low")
            // A rejected field below the fold is brought into view.
            fill(page, "ana@example.com", "")
            page.controller.submit()
            const password = part(page, "passwordFieldInput")
            verify(password.activeFocus)
            tryVerify(() => {
                const y = password.mapToItem(scroller, 0, 0).y
                return y >= 0 && y + password.height <= scroller.height
            }, 5000, "the password field is scrolled into view")
            tryVerify(() => scrollBar.item.position > 0, 1000, "the bar follows the view")
        }
}
}
