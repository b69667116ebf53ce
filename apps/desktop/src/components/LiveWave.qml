import QtQuick
import Veskar.Ui

// The live-wave mark of a running call: three thin bars, each rising to 12 px and back in
// 0.8 s each way, the second and third a quarter and a half second ahead of the first. Still
// when not `running` (and under reduced motion).
Item {
    id: wave

    property color color: "#34D399"
    property bool running: true
    // Seconds into the 1.6 s cycle of the first bar.
    property real time: 0

    implicitWidth: 2 * 3 + 2 * 2
    implicitHeight: 12
    Accessible.ignored: true

    NumberAnimation on time {
        from: 0
        to: 1.6
        duration: 1600
        loops: Animation.Infinite
        running: wave.running && wave.visible && Theme.duration(1600) > 0
    }
    onRunningChanged: if (!running) time = 0

    Repeater {
        model: [{ rest: 4, ahead: 0 }, { rest: 12, ahead: 0.25 }, { rest: 8, ahead: 0.5 }]

        Rectangle {
            required property var modelData
            required property int index
            // 0 at rest, 1 at the top, eased both ways.
            readonly property real lift: {
                if (!wave.running)
                    return 0
                const t = (wave.time + modelData.ahead) % 1.6
                const half = t < 0.8 ? t / 0.8 : (1.6 - t) / 0.8
                return (1 - Math.cos(Math.PI * half)) / 2
            }
            x: index * 4
            width: 2
            radius: 1
            height: modelData.rest + (12 - modelData.rest) * lift
            anchors.verticalCenter: parent.verticalCenter
            color: wave.color
        }
    }
}
