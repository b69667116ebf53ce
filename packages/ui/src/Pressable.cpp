/*
 * Turns raw mouse, hover, key and focus events into a small set of states and the signals pressed,
 * released, canceled and clicked. Mouse and keyboard share m_down, while m_keyDown marks a press
 * begun with Space, so the mouse handlers and ungrab leave that press alone. The private setters
 * emit only on a real change, which lets handlers call them freely. A press ends either in a
 * release or in cancel(), which never leads to a click.
 */
#include "Pressable.h"

#include <QKeyEvent>
#include <QMouseEvent>

Pressable::Pressable(QQuickItem *parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    setActiveFocusOnTab(true);
}

void Pressable::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
}

// Turning hover off also clears the hovered state here, so the item does not stay highlighted
// waiting for a leave event.
void Pressable::setHoverEnabled(bool enabled)
{
    if (m_hoverEnabled == enabled)
        return;
    m_hoverEnabled = enabled;
    setAcceptHoverEvents(enabled);
    if (!enabled)
        setHovered(false);
    emit hoverEnabledChanged();
}

void Pressable::setFocusOnPress(bool focus)
{
    if (m_focusOnPress == focus)
        return;
    m_focusOnPress = focus;
    emit focusOnPressChanged();
}

void Pressable::click()
{
    if (isEnabled())
        emit clicked();
}

void Pressable::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (m_focusOnPress)
        forceActiveFocus(Qt::MouseFocusReason);
    // Accepting the press makes this item the mouse grabber, so the moves and the release come
    // here even when the pointer has left the item.
    setDown(true);
    emit pressed();
    event->accept();
}

void Pressable::mouseMoveEvent(QMouseEvent *event)
{
    // Held down only while the pointer stays over the item, as with any push button.
    if (!m_keyDown)
        setDown(contains(event->position()));
    event->accept();
}

void Pressable::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_keyDown) {
        event->ignore();
        return;
    }
    // The hit test is taken before any signal goes out, so a handler that moves or resizes the
    // item cannot change whether this release counts as a click.
    const bool inside = contains(event->position());
    setDown(false);
    emit released();
    event->accept();
    if (inside)
        emit clicked();
}

void Pressable::mouseUngrabEvent()
{
    // Another item (a scrolling view) took the pointer over: no click.
    if (m_down && !m_keyDown)
        cancel();
}

void Pressable::hoverEnterEvent(QHoverEvent *event)
{
    setHovered(m_hoverEnabled);
    // Hover events are left ignored so that items underneath can react to the same pointer.
    event->ignore();
}

void Pressable::hoverMoveEvent(QHoverEvent *event)
{
    setHovered(m_hoverEnabled && contains(event->position()));
    event->ignore();
}

void Pressable::hoverLeaveEvent(QHoverEvent *event)
{
    setHovered(false);
    event->ignore();
}

void Pressable::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space || event->modifiers() != Qt::NoModifier) {
        event->ignore();
        return;
    }
    // Auto-repeat of a held Space is swallowed without a second pressed. Space during a mouse
    // press leaves m_keyDown false, so its release does not click either.
    if (!event->isAutoRepeat() && !m_down) {
        m_keyDown = true;
        setDown(true);
        emit pressed();
    }
    event->accept();
}

void Pressable::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space || !m_keyDown) {
        event->ignore();
        return;
    }
    event->accept();
    if (event->isAutoRepeat())
        return;
    // Both flags are cleared before released and clicked go out: a handler that hides or disables
    // the item then finds m_down false, and itemChange adds no canceled.
    m_keyDown = false;
    setDown(false);
    emit released();
    emit clicked();
}

void Pressable::focusInEvent(QFocusEvent *event)
{
    QQuickItem::focusInEvent(event);
    // The outline is for keyboard users: focus that came by Tab or a shortcut shows it, a click
    // does not.
    const Qt::FocusReason reason = event->reason();
    setVisualFocus(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                   reason == Qt::ShortcutFocusReason);
}

void Pressable::focusOutEvent(QFocusEvent *event)
{
    QQuickItem::focusOutEvent(event);
    setVisualFocus(false);
    // Without the focus the release of Space would not arrive here, so a key press ends now. A
    // mouse press goes on.
    if (m_keyDown)
        cancel();
}

void Pressable::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if ((change == ItemEnabledHasChanged && !value.boolValue) ||
        (change == ItemVisibleHasChanged && !value.boolValue)) {
        setHovered(false);
        if (m_down)
            cancel();
    }
}

void Pressable::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    emit hoveredChanged();
}

void Pressable::setDown(bool down)
{
    if (m_down == down)
        return;
    m_down = down;
    emit downChanged();
}

void Pressable::setVisualFocus(bool visual)
{
    if (m_visualFocus == visual)
        return;
    m_visualFocus = visual;
    emit visualFocusChanged();
}

void Pressable::cancel()
{
    m_keyDown = false;
    setDown(false);
    emit canceled();
}
