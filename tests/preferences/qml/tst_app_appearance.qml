import QtQuick
import QtTest
import Veskar.Ui
import Veskar.App

TestCase {
    id: testCase
    name: "AppAppearance"
    when: windowShown
    visible: true
    width: 1000
    height: 700

    Component {
        id: appComponent
        App {
            width: testCase.width
            height: testCase.height
        }
    }

    function test_start_applies_stored_preferences_and_follows_system() {
        const app = createTemporaryObject(appComponent, testCase)
        verify(app)
        compare(Appearance.dataTheme, "light")
        compare(Appearance.dataThemePreference, "system")
        compare(Theme.theme, "light")
        compare(Theme.accent, "rose")
        compare(Appearance.fontScale, "1.15")
        // The stored record is now complete, in its fixed order.
        const stored = JSON.parse(fixture.stored())
        compare(Object.keys(stored).length, 17)
        compare(Object.keys(stored)[0], "theme")
        compare(stored.accent, "rose")

        fixture.setSystemLight(false)
        compare(Theme.theme, "midnight")
        compare(Appearance.dataThemePreference, "system")

        // The window frame starts with the title bar.
        const bar = findChild(app, "titleBar")
        verify(bar)
        verify(bar.visible)
        UiStore.setCallExpanded(true)
        verify(!bar.visible)
        UiStore.setCallExpanded(false)
        verify(bar.visible)
    }
}
