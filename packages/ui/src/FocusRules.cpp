/*
 * Classifies a focus item by its Qt Quick class name and by walking up its visual ancestors; a
 * null item counts as lost.
 */
#include "FocusRules.h"

#include <QVariant>

namespace {
QObject *visualParent(QObject *item)
{
    // Items expose their visual parent as "parent"; popups' frames do too.
    return item->property("parent").value<QObject *>();
}
} // namespace

bool FocusRules::isLost(QObject *focusItem)
{
    if (!focusItem)
        return true;
    // Matched by class name, since these are private Qt Quick types that public headers don't
    // offer.
    return focusItem->inherits("QQuickRootItem") || focusItem->inherits("QQuickOverlay")
           || focusItem->inherits("QQuickPopupItem");
}

bool FocusRules::isInside(QObject *item, QObject *container)
{
    if (!container)
        return false;
    for (QObject *o = item; o; o = visualParent(o)) {
        if (o == container)
            return true;
    }
    return false;
}

bool FocusRules::shouldReturn(QObject *focusItem, QObject *closing)
{
    return isLost(focusItem) || isInside(focusItem, closing);
}
