import QtQuick
import Veskar.Ui

// A section title of the members panel: "Por aqui — 3", small upper-case muted text.
Text {
    id: title

    // "online" or "offline"
    property string group
    property int count: 0

    topPadding: 14
    bottomPadding: 6
    leftPadding: 8
    text: (group === "online" ? "Por aqui — " : "Offline — ") + count
    color: Theme.mutedForeground
    font.family: Theme.fontFamily
    font.pixelSize: 11
    font.weight: Font.DemiBold
    font.letterSpacing: 0.8
    font.capitalization: Font.AllUppercase
    textFormat: Text.PlainText
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
