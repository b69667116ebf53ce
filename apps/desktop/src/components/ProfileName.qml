import QtQuick
import Veskar.Ui
import Veskar.App

// A person's name in the style they chose: font, colour and effect ("glow" or "gradient"). The
// text is the display name, else the username, else "Usuário". Where shaders do not run the
// effects are left out and the name keeps its colour.
Item {
    id: root

    property var user
    property int pixelSize: 14
    property int weight: Font.DemiBold
    // Lines break anywhere when the name is too long; with `singleLine` it is cut with an
    // ellipsis instead.
    property bool singleLine: false
    readonly property string text: People.shownName(user, "Usuário")
    readonly property string effect: user && (user.nameEffect === "glow"
                                              || user.nameEffect === "gradient")
                                     ? user.nameEffect : "none"
    readonly property color tone: Theme.nameTone(user && user.nameColor ? user.nameColor : "")
    readonly property bool shaded: effect !== "none" && Theme.shaderEffects
                                   && GraphicsInfo.api !== GraphicsInfo.Software

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        width: root.width > 0 ? root.width : implicitWidth
        text: root.text
        color: root.tone
        font.family: People.nameFontFamily(root.user ? root.user.nameFont : "") || Theme.fontFamily
        font.pixelSize: root.pixelSize
        font.weight: root.weight
        wrapMode: root.singleLine ? Text.NoWrap : Text.WrapAnywhere
        elide: root.singleLine ? Text.ElideRight : Text.ElideNone
        maximumLineCount: root.singleLine ? 1 : 100
        textFormat: Text.PlainText
        // With an effect the letters are drawn through it (the effect hides them here).
        Accessible.ignored: true
    }

    Loader {
        id: effect
        // The effect covers the letters as laid out (the glow reaches 10 px beyond them).
        readonly property real reach: root.effect === "glow" ? 10 : 0
        x: -reach
        y: -reach
        width: label.contentWidth + 2 * reach
        height: label.height + 2 * reach
        active: root.shaded
        sourceComponent: ShaderEffect {
            property var source: ShaderEffectSource {
                sourceItem: label
                hideSource: true
                sourceRect: Qt.rect(-effect.reach, -effect.reach,
                                    label.contentWidth + 2 * effect.reach,
                                    label.height + 2 * effect.reach)
            }
            readonly property vector4d tone: Qt.vector4d(root.tone.r * root.tone.a,
                                                         root.tone.g * root.tone.a,
                                                         root.tone.b * root.tone.a, root.tone.a)
            readonly property vector4d foreground: Qt.vector4d(Theme.foreground.r,
                                                               Theme.foreground.g,
                                                               Theme.foreground.b, 1)
            readonly property size itemSize: Qt.size(width, height)
            readonly property size texel: Qt.size(width > 0 ? 1 / width : 0,
                                                  height > 0 ? 1 / height : 0)
            readonly property real angle: 115
            readonly property real mode: root.effect === "glow" ? 1 : 0
            readonly property real blur: 10
            fragmentShader: "qrc:/Veskar/Ui/shaders/nameeffect.frag.qsb"
        }
    }
}
