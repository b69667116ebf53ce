#pragma once

#include <QObject>

// Watches one interface generation for what truly breaks it: a screen that cannot be built, an
// exception that escapes to the event loop. The first one is logged as "VESKAR interface error"
// with where it happened, and failed() asks the host to replace the window content by the
// failure card. Later reports of the same generation add nothing.
//
// A script error inside a view (a binding reading a property of null while a list delegate
// goes away, say) is not among them: the engine logs it as a warning and the view carries on.
class ErrorBoundary : public QObject
{
    Q_OBJECT
public:
    explicit ErrorBoundary(QObject *parent = nullptr);

    bool hasFailed() const { return m_failed; }

public slots:
    void report(const QString &error, const QString &location);

signals:
    void failed();

private:
    bool m_failed = false;
};
