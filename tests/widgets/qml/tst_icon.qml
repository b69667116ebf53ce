import QtQuick
import QtTest
import Veskar.Ui
import Veskar.App

TestCase {
    id: testCase
    name: "Icon"
    when: windowShown
    visible: true

    Component {
        id: iconComponent
        Icon {}
    }

    function test_every_name_has_a_drawing() {
        compare(IconGlyphs.names.length, 31)
        for (const name of IconGlyphs.names)
            verify(IconGlyphs.path(name).length > 0, name)
    }

    function test_unknown_name_draws_empty_box_of_requested_size() {
        const icon = createTemporaryObject(iconComponent, testCase, { name: "nope", size: 18 })
        compare(icon.width, 18)
        compare(icon.height, 18)
        compare(icon.pathData, "")
        verify(icon.Accessible.ignored)
    }
}
