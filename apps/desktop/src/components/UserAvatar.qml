import QtQuick
import Veskar.Ui
import Veskar.App

// A person's round picture: the image when it loads, otherwise the initials on the brand
// gradient; with a `status`, the presence dot over the lower right. Pictures load only from
// http:, https: and data:image/ addresses; GIF and WebP pictures play.
Item {
    id: avatar

    property string name
    property string src
    // "sm" 32, "md" 40, "lg" 56, "xl" 80 px.
    property string size: "md"
    // Empty: no presence dot.
    property string status
    // The disc behind the presence glyph: the surface the avatar sits on.
    property color ring: Theme.sidebar

    // A size outside the four, for the small lists (24 px under voice channels).
    property int diameterOverride: 0
    readonly property int diameter: diameterOverride > 0 ? diameterOverride
                                    : size === "sm" ? 32 : size === "lg" ? 56 : size === "xl" ? 80 : 40
    readonly property bool large: size === "lg" || size === "xl"
    readonly property string source: People.imageSource(src)
    readonly property bool cut: Theme.shaderEffects && GraphicsInfo.api !== GraphicsInfo.Software

    implicitWidth: diameter
    implicitHeight: diameter
    Accessible.role: Accessible.Graphic
    Accessible.name: "Avatar de " + name

    Rectangle {
        id: disc
        anchors.fill: parent
        radius: width / 2
        clip: true
        color: "transparent"

        // The initials on a diagonal gradient, shown until (and unless) the image is ready.
        LinearGradientFill {
            anchors.fill: parent
            visible: picture.status !== Image.Ready
            from: "#06B6D4"
            to: "#4F46E5"
            angle: 135
            radius: width / 2
        }
        Text {
            anchors.centerIn: parent
            visible: picture.status !== Image.Ready
            text: People.initials(avatar.name)
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            textFormat: Text.PlainText
        }

        ProfileImage {
            id: picture
            objectName: "picture"
            anchors.fill: parent
            // A still picture is drawn through the circle cut where shaders run; a moving one
            // cuts itself.
            drawn: !avatar.cut
            round: true
            source: avatar.source
            decodeSize: Qt.size(avatar.diameter * 2, avatar.diameter * 2)
        }

        Loader {
            anchors.fill: parent
            active: avatar.cut && picture.status === Image.Ready && !picture.moving
            sourceComponent: ShaderEffect {
                property var source: picture.image
                readonly property size itemSize: Qt.size(width, height)
                fragmentShader: "qrc:/Veskar/Ui/shaders/circleclip.frag.qsb"
            }
        }
    }

    // Without shaders a ring in the colour behind hides the picture's corners.
    Rectangle {
        readonly property real reach: Math.ceil(avatar.diameter * 0.22)
        anchors.fill: parent
        anchors.margins: -reach
        visible: picture.status === Image.Ready && !avatar.cut && !picture.moving
        radius: width / 2
        color: "transparent"
        border.width: reach + 0.5
        border.color: avatar.ring
    }

    Rectangle {
        id: dot
        objectName: "presenceDot"
        visible: avatar.status.length > 0
        width: avatar.large ? 24 : 18
        height: width
        radius: width / 2
        x: avatar.width - width + 4
        y: avatar.height - height + 4
        color: avatar.ring
        Accessible.role: Accessible.Graphic
        Accessible.name: People.presence(avatar.status).label

        PresenceIcon {
            anchors.centerIn: parent
            status: avatar.status
            size: avatar.large ? 20 : 16
            cutout: avatar.ring
        }
    }
}
