/*
 * Holds the current path and a stack of earlier ones, and emits locationChanged after the path is
 * updated, so handlers read the new value.
 */
#include "Navigation.h"


Navigation::Navigation(QString initialLocation, QObject *parent)
    : QObject(parent), m_location(std::move(initialLocation))
{
}

void Navigation::navigate(const QString &path)
{
    // Navigating to the current path adds no history entry.
    if (path == m_location)
        return;
    m_history.append(m_location);
    m_location = path;
    emit locationChanged();
}

void Navigation::replace(const QString &path)
{
    if (path == m_location)
        return;
    m_location = path;
    emit locationChanged();
}

bool Navigation::back()
{
    if (m_history.isEmpty())
        return false;
    m_location = m_history.takeLast();
    emit locationChanged();
    return true;
}
