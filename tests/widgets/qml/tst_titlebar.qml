import QtQuick
import QtTest
import Veskar.Ui
import Veskar.App

TestCase {
    id: testCase
    name: "TitleBar"
    when: windowShown
    visible: true
    width: 900
    height: 200

    Component {
        id: barComponent
        TitleBar {
            width: testCase.width
            operations: fakes.windowOperations()
        }
    }

    function part(bar, name) {
        const item = findChild(bar, name)
        verify(item, name)
        return item
    }

    function test_drag_areas_data() {
        return [
            { tag: "background", name: "", drags: true },
            { tag: "title", name: "titleText", drags: true },
            { tag: "subtitle", name: "subtitleText", drags: true },
            { tag: "close control", name: "closeControl", drags: false },
            { tag: "chip", name: "guestsOnlyChip", drags: false },
        ]
    }

    function test_drag_areas(data) {
        const bar = createTemporaryObject(barComponent, testCase)
        const target = data.name ? part(bar, data.name) : bar
        const x = data.name ? target.width / 2 : bar.width / 2
        mousePress(target, x, target.height / 2)
        mouseMove(target, x + 20, target.height / 2)
        mouseRelease(target, x + 20, target.height / 2)
        compare(bar.operations.calls().includes("startDragging"), data.drags)
    }

    function test_double_click_toggles_maximize_once_each_time() {
        const bar = createTemporaryObject(barComponent, testCase)
        const subtitle = part(bar, "subtitleText")
        mouseDoubleClickSequence(subtitle, 5, 5)
        compare(bar.operations.calls().filter(c => c === "toggleMaximize").length, 1)
        verify(bar.operations.maximized)
        wait(400)
        mouseDoubleClickSequence(bar, bar.width / 2, 10)
        compare(bar.operations.calls().filter(c => c === "toggleMaximize").length, 2)
        verify(!bar.operations.maximized)
        compare(bar.error, "")
        // A click that does not move gives the pointer to nobody.
        verify(!bar.operations.calls().includes("startDragging"))
    }

    function test_controls_and_failure() {
        const bar = createTemporaryObject(barComponent, testCase)
        compare(part(bar, "closeControl").Accessible.name, "Fechar aplicativo")
        compare(part(bar, "minimizeControl").Accessible.name, "Minimizar")
        compare(part(bar, "maximizeControl").Accessible.name, "Maximizar ou restaurar")
        mouseClick(part(bar, "minimizeControl"))
        mouseClick(part(bar, "closeControl"))
        compare(bar.operations.calls(), ["minimize", "close"])
        verify(!findChild(bar, "titleBarError"), "no error, no error text")

        bar.operations.failing = true
        mouseClick(part(bar, "maximizeControl"))
        const error = part(bar, "titleBarError")
        verify(error.visible)
        compare(error.text, "Não foi possível controlar a janela.")
        bar.operations.failing = false
        mouseClick(part(bar, "maximizeControl"))
        compare(error.text, "Não foi possível controlar a janela.")
    }

    function test_glyphs_show_on_hover_or_focus() {
        const bar = createTemporaryObject(barComponent, testCase)
        const close = part(bar, "closeControl")
        verify(!close.glyphShown)
        verify(!findChild(close, "controlGlyph"))
        mouseMove(close, 5, 5)
        tryVerify(() => close.glyphShown)
        const glyph = findChild(close, "controlGlyph")
        verify(glyph && glyph.visible)
        compare(glyph.width, 10)
        mouseMove(bar, bar.width / 2, 5)
        tryVerify(() => !close.glyphShown)
        // The glyph is destroyed on the next turn of the event loop.
        tryVerify(() => !findChild(close, "controlGlyph"))
        // After the window changes state the controls are no longer under the pointer, although
        // it has not moved: the glyphs go until it moves again.
        mouseMove(close, 5, 5)
        tryVerify(() => close.glyphShown)
        testCase.Window.window.showMaximized()
        tryVerify(() => !close.glyphShown)
        mouseMove(close, 6, 6)
        tryVerify(() => close.glyphShown)
        testCase.Window.window.showNormal()
        mouseMove(bar, bar.width / 2, 5)
        tryVerify(() => !close.glyphShown)

        close.forceActiveFocus(Qt.TabFocusReason)
        verify(close.glyphShown)
        verify(findChild(close, "focusRing").visible, "keyboard focus shows the outline")
    }

    function test_chip_hidden_when_narrow_and_bar_hidden_when_call_expanded() {
        const bar = createTemporaryObject(barComponent, testCase)
        const chip = part(bar, "guestsOnlyChip")
        verify(chip.visible)
        bar.width = 639
        verify(!chip.visible)
        bar.width = 640
        verify(chip.visible)
        verify(bar.height >= 42)
        bar.callExpanded = true
        verify(!bar.visible)
        compare(bar.implicitHeight, 0)
    }
}
