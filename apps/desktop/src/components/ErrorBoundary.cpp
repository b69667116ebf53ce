#include "ErrorBoundary.h"

#include <QLoggingCategory>
#include <QQmlEngine>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcInterface, "veskar.interface")

ErrorBoundary::ErrorBoundary(QObject *parent) : QObject(parent) {}

void ErrorBoundary::watch(QQmlEngine &engine)
{
    connect(&engine, &QQmlEngine::warnings, this, &ErrorBoundary::reportQmlErrors);
}

bool ErrorBoundary::isInterfaceError(const QQmlError &error)
{
    static const QRegularExpression scriptError(
        QStringLiteral("^(Uncaught )?(TypeError|ReferenceError|RangeError|SyntaxError|URIError|"
                       "EvalError|InternalError|Error)\\b"));
    const QString text = error.description();
    if (scriptError.match(text).hasMatch())
        return true;
    // A view that cannot be built: a missing type, a component that failed to load.
    return text.contains(QLatin1String("is not a type"))
        || text.contains(QLatin1String("is not installed"))
        || (text.contains(QLatin1String("Type ")) && text.contains(QLatin1String("unavailable")))
        || text.contains(QLatin1String("Cannot create"));
}

void ErrorBoundary::reportQmlErrors(const QList<QQmlError> &errors)
{
    for (const QQmlError &error : errors) {
        if (!isInterfaceError(error))
            continue;
        QString location = error.url().toString();
        if (error.line() > 0)
            location += QStringLiteral(":%1").arg(error.line());
        if (error.column() > 0)
            location += QStringLiteral(":%1").arg(error.column());
        report(error.description(), location);
        return;
    }
}

void ErrorBoundary::report(const QString &error, const QString &location)
{
    if (m_failed)
        return;
    m_failed = true;
    qCCritical(lcInterface).noquote() << "VESKAR interface error" << error << "at"
                                      << (location.isEmpty() ? QStringLiteral("<unknown>") : location);
    emit failed();
}
