#pragma once

#include <QObject>

#include <functional>

// Runs a function on a signal named by its signature (QML signals have no C++ type).
class Relay : public QObject
{
    Q_OBJECT
public:
    Relay(QObject *sender, const char *signal, std::function<void()> run)
        : m_run(std::move(run))
    {
        connect(sender, signal, this, SLOT(fire()));
    }
public slots:
    void fire() { m_run(); }

private:
    std::function<void()> m_run;
};
