/*
 * Passes title bar gestures on to a WindowOperations object, which may be absent or already
 * destroyed. The window controls hand their outcome to check(), where a missing object counts as a
 * failure. A drag runs from dragPressed() through dragMoved(), which starts it once the pointer
 * has gone far enough, with m_pressedAt holding the press in between.
 */
#include "TitleBarController.h"

#include <QGuiApplication>
#include <QStyleHints>

TitleBarController::TitleBarController(QObject *parent) : QObject(parent) {}

void TitleBarController::setOperations(WindowOperations *operations)
{
    if (operations == m_operations)
        return;
    m_operations = operations;
    emit operationsChanged();
}

void TitleBarController::close()
{
    check(m_operations && m_operations->close());
}

void TitleBarController::minimize()
{
    check(m_operations && m_operations->minimize());
}

void TitleBarController::toggleMaximize()
{
    check(m_operations && m_operations->toggleMaximize());
}

void TitleBarController::startDragging()
{
    // A window system that cannot move windows leaves the window where it is; nothing to report.
    if (m_operations)
        m_operations->startDragging();
}

void TitleBarController::dragPressed(QPointF at)
{
    m_pressedAt = at;
}

void TitleBarController::dragMoved(QPointF to)
{
    if (!m_pressedAt)
        return;
    // Manhattan length adds both axes: a move by 6 and 5 counts as 11.
    if ((to - *m_pressedAt).manhattanLength() < QGuiApplication::styleHints()->startDragDistance())
        return;
    // Forgetting the press first makes one press start at most one drag, however many moves
    // follow.
    m_pressedAt.reset();
    startDragging();
}

void TitleBarController::dragReleased()
{
    m_pressedAt.reset();
}

void TitleBarController::check(bool done)
{
    // The first failure sets the text and the signal; later ones change nothing, and a success
    // does not clear it.
    if (done || !m_error.isEmpty())
        return;
    m_error = QStringLiteral("Não foi possível controlar a janela.");
    emit errorChanged();
}
