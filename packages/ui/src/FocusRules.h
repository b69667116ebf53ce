#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Where keyboard focus should go when a menu or dialog closes. Qt hands focus back to the
// window's root or to another popup's frame when a popup closes; for the user that is focus
// lost, and the widget gives it back to the control the popup belongs to.
class FocusRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // No focus, or focus on the window's root, an overlay or a popup's own frame.
    Q_INVOKABLE static bool isLost(QObject *focusItem);
    // `item` is `container` or lies inside it (visual parents).
    Q_INVOKABLE static bool isInside(QObject *item, QObject *container);
    // Lost, or still inside `closing` (the menu that is going away).
    Q_INVOKABLE static bool shouldReturn(QObject *focusItem, QObject *closing);
};
