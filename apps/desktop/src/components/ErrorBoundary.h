#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlError>

class QQmlEngine;

// Watches one interface generation for unhandled errors: script exceptions, views that cannot be
// built, exceptions escaping event handlers. The first one is logged as "VESKAR interface error"
// with where it happened, and failed() asks the host to replace the window content by the failure
// card. Later errors of the same generation add nothing.
class ErrorBoundary : public QObject
{
    Q_OBJECT
public:
    explicit ErrorBoundary(QObject *parent = nullptr);

    void watch(QQmlEngine &engine);
    bool hasFailed() const { return m_failed; }

    // Errors that break the interface, as opposed to warnings it survives (binding loops,
    // an undefined value assigned during teardown).
    static bool isInterfaceError(const QQmlError &error);

public slots:
    void report(const QString &error, const QString &location);
    void reportQmlErrors(const QList<QQmlError> &errors);

signals:
    void failed();

private:
    bool m_failed = false;
};
