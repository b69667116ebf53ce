/*
 * Turns button presses and close requests into signals, and swallows both while the busy flag is
 * set.
 */
#include "ConfirmActionController.h"

void ConfirmActionController::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
    // The shown label depends on busy as well and notifies through this signal; without it the
    // button would keep its old text.
    emit actionLabelChanged();
}

void ConfirmActionController::setActionLabel(const QString &label)
{
    if (label == m_actionLabel)
        return;
    m_actionLabel = label;
    emit actionLabelChanged();
}

QString ConfirmActionController::shownActionLabel() const
{
    return m_busy ? QStringLiteral("Aguarde…") : m_actionLabel;
}

void ConfirmActionController::confirm()
{
    if (!m_busy)
        emit confirmRequested();
}

void ConfirmActionController::requestClose()
{
    if (!m_busy)
        emit closeRequested();
}
