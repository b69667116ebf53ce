import QtQuick
import Veskar.Ui

// An icon of the set by name ("more", "copy", "hash", "volume", "video", "plus", "settings",
// "mic", "micOff", "headphones", "headphonesOff", "phoneOff", "send", "smile", "reply", "edit",
// "trash", "users", "search", "bell", "pin", "menu", "x", "chevron", "logout", "upload",
// "shield", "palette", "speaker", "keyboard", "check"), `size` px square, strokes in `color`.
StrokeIcon {}
