import QtQuick
import Veskar.Ui

// Frosted glass: the part of `source` that lies under this item, blurred as CSS
// `backdrop-filter: blur(blur) saturate(saturation)` draws it, clipped to a rounded rectangle of
// `radius`. `source` must not contain this item. `available` is false where the scene graph
// cannot run shaders, or the system asks for reduced transparency; callers then draw their plain
// fill instead. The copy and the blur are made only while the glass is active.
Item {
    id: root

    property Item source: null
    // Instead of `source`: an item inside the view to blur. The blur then samples the outermost
    // item holding it that does not hold this one: the window's view, or the dialog it sits in
    // (dialogs and menus are siblings in the window's overlay).
    property Item within: null
    onWithinChanged: source = within ? viewHolding(within) : null

    function viewHolding(item: Item): Item {
        // The window's content item and its overlay are both children of the window's root.
        const content = item ? item.Window.contentItem : null
        const windowRoot = content ? content.parent : null
        while (item && item.parent && item.parent !== content
               && (!windowRoot || item.parent.parent !== windowRoot))
            item = item.parent
        return item && item.parent ? item : null
    }
    property real blur: 24
    property real radius: 0
    property real saturation: 1
    readonly property bool available: Theme.shaderEffects
                                      && GraphicsInfo.api !== GraphicsInfo.Software
                                      && !Theme.reducedTransparency
    readonly property bool active: available && source !== null && visible && width > 0
                                   && height > 0

    // Where this item lies in `source`, kept in step with every move of this item or of an
    // ancestor (scrolling moves a Flickable's content item).
    property rect area: Qt.rect(0, 0, 0, 0)
    function syncArea(): void {
        if (!source)
            return
        const p = root.mapToItem(source, 0, 0)
        area = Qt.rect(p.x, p.y, root.width, root.height)
    }
    onWidthChanged: syncArea()
    onHeightChanged: syncArea()
    onSourceChanged: syncArea()
    Component.onCompleted: {
        // Without shaders there is never anything to blur, and nothing to follow.
        if (!Theme.shaderEffects)
            return
        for (let p = root; p; p = p.parent) {
            p.xChanged.connect(root.syncArea)
            p.yChanged.connect(root.syncArea)
        }
        syncArea()
    }

    // The blur runs on a copy scaled down so that one tap step is about 1.5 texels; the
    // bilinear filter fills in between, and the cost stays small whatever the blur.
    readonly property real scaleDown: Math.max(1, blur / 1.5)

    Loader {
        anchors.fill: parent
        active: root.active
        sourceComponent: Item {
            ShaderEffectSource {
                id: behind
                anchors.fill: parent
                sourceItem: root.source
                sourceRect: root.area
                textureSize.width: Math.max(1, Math.ceil(root.width / root.scaleDown))
                textureSize.height: Math.max(1, Math.ceil(root.height / root.scaleDown))
                smooth: true
                recursive: false
                hideSource: false
                visible: false
            }

            ShaderEffect {
                anchors.fill: parent
                property var source: behind
                readonly property size itemSize: Qt.size(width, height)
                // One step is one deviation of the Gaussian (the taps are binomially weighted).
                readonly property size texelStep: Qt.size(
                    root.width > 0 ? root.blur / root.width : 0,
                    root.height > 0 ? root.blur / root.height : 0)
                readonly property real radius: root.radius
                readonly property real saturation: root.saturation
                fragmentShader: "qrc:/Veskar/Ui/shaders/backdropblur.frag.qsb"
            }
        }
    }
}
