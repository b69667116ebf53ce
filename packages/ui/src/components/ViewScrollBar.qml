import QtQuick

// The thin vertical scroll bar of a view that usually fits its window, such as the sign-in card.
// The bar is made only once the content is taller than the view, so a screen that fits never
// loads the controls behind it. Place it over the right edge of `flickable`.
Loader {
    id: holder

    property Flickable flickable: null

    // The bar fills this holder; its own width decides the holder's.
    width: item ? item.implicitWidth : 0

    active: flickable !== null && flickable.height > 0
            && flickable.contentHeight > flickable.height
    source: active ? Qt.resolvedUrl("FlickableScrollBar.qml") : ""
    onLoaded: item.flickable = Qt.binding(() => holder.flickable)
}
