/*
 * Latches the first report before logging it and emitting failed(), so a further report made from
 * a connected slot returns at once.
 */
#include "ErrorBoundary.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcInterface, "veskar.interface")

ErrorBoundary::ErrorBoundary(QObject *parent) : QObject(parent) {}

void ErrorBoundary::report(const QString &error, const QString &location)
{
    if (m_failed)
        return;
    m_failed = true;
    qCCritical(lcInterface).noquote() << "VESKAR interface error" << error << "at"
                                      << (location.isEmpty() ? QStringLiteral("<unknown>") : location);
    emit failed();
}
