import QtQuick
import QtTest
import Veskar.Ui

TestCase {
    id: testCase
    name: "Surfaces"
    when: windowShown
    width: 400
    height: 300
    visible: true

    Component {
        id: glowComponent
        RadialGlow {}
    }
    Component {
        id: panelComponent
        GlassPanel {}
    }
    Component {
        id: shadowComponent
        SoftShadow { color: "black"; blur: 12 }
    }
    Component {
        id: gradientComponent
        LinearGradientFill { from: "red"; to: "blue" }
    }
    Item {
        id: backdrop
        width: 400
        height: 300
    }
    Component {
        id: blurComponent
        BackdropBlur { source: backdrop }
    }

    function holdsShader(item) {
        if (String(item).startsWith("QQuickShaderEffect"))
            return true
        for (let i = 0; i < item.children.length; ++i) {
            if (holdsShader(item.children[i]))
                return true
        }
        return false
    }

    // The software renderer draws no shader effects, so the glows, shadows, gradients and glass
    // make none there: a start under it carries no effect items that would draw nothing.
    function test_no_shader_items_under_software_data() {
        return [
            { tag: "glow", component: glowComponent,
              props: { color: Qt.rgba(0, 1, 1, 0.2) } },
            { tag: "shadow", component: shadowComponent, props: {} },
            { tag: "gradient", component: gradientComponent, props: {} },
            { tag: "glass", component: blurComponent, props: {} },
        ]
    }

    function test_no_shader_items_under_software(data) {
        if (testCase.GraphicsInfo.api !== GraphicsInfo.Software)
            skip("the scene graph runs shaders here")
        verify(!Theme.shaderEffects)
        const props = Object.assign({ width: 120, height: 80 }, data.props)
        const item = createTemporaryObject(data.component, testCase, props)
        verify(item !== null)
        verify(!holdsShader(item))
    }

    // The glow's ellipse is sized as CSS sizes `radial-gradient(at x y, …)`: reaching the
    // farthest corner with the closest sides' aspect ratio, scaled by where it fades out.
    function test_glow_ellipse_data() {
        return [
            { tag: "off-centre", w: 1000, h: 500, atX: 0.15, atY: 0.2, fadeAt: 0.3,
              rx: 312.13, ry: 208.09 },
            { tag: "centred square", w: 400, h: 400, atX: 0.5, atY: 0.5, fadeAt: 1,
              rx: 282.84, ry: 282.84 },
            // On an edge the closest side is zero: the ellipse falls back to a circle.
            { tag: "on the left edge", w: 800, h: 600, atX: 0, atY: 0.15, fadeAt: 0.4,
              rx: 379.49, ry: 379.49 },
        ]
    }

    function test_glow_ellipse(data) {
        const glow = createTemporaryObject(glowComponent, testCase, {
            width: data.w, height: data.h, atX: data.atX, atY: data.atY, fadeAt: data.fadeAt })
        fuzzyCompare(glow.radii.width, data.rx, 0.05)
        fuzzyCompare(glow.radii.height, data.ry, 0.05)
        compare(glow.centre.x, data.atX * data.w)
        compare(glow.centre.y, data.atY * data.h)
    }

    // Without a backdrop (or without blur) the panel is plain --sidebar, in every theme.
    function test_panel_without_glass_is_plain_sidebar() {
        const panel = createTemporaryObject(panelComponent, testCase, { width: 200, height: 100 })
        verify(!panel.glass)
        const fill = findChild(panel, "glassFill")
        verify(fill !== null)
        verify(Qt.colorEqual(fill.color, Theme.sidebar))
        Theme.reducedTransparency = true
        verify(!panel.glass)
        Theme.reducedTransparency = false
    }
}
