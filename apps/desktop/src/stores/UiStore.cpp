/*
 * Routes each operation through set(), which compares all three values, stores them together and
 * only then emits changed(), so a handler never reads a half-updated state.
 */
#include "UiStore.h"

void UiStore::set(bool adminOpen, const QString &adminUserId, bool callExpanded)
{
    if (adminOpen == m_adminOpen && adminUserId == m_adminUserId && callExpanded == m_callExpanded)
        return;
    m_adminOpen = adminOpen;
    m_adminUserId = adminUserId;
    m_callExpanded = callExpanded;
    emit changed();
}

void UiStore::setCallExpanded(bool expanded)
{
    set(m_adminOpen, m_adminUserId, expanded);
}

void UiStore::openAdmin(const QString &userId)
{
    set(true, userId, m_callExpanded);
}

void UiStore::closeAdmin()
{
    set(false, QString(), m_callExpanded);
}
