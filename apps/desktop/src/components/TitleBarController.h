#pragma once

#include "platform/WindowOperations.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <optional>
#include <QtQml/qqmlregistration.h>

// The title bar's rules: which window operation a gesture runs, and the one error text that a
// failed window control leaves for the rest of the run.
class TitleBarController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WindowOperations *operations READ operations WRITE setOperations NOTIFY
                       operationsChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    explicit TitleBarController(QObject *parent = nullptr);

    WindowOperations *operations() const { return m_operations; }
    void setOperations(WindowOperations *operations);
    QString error() const { return m_error; }

    Q_INVOKABLE void close();
    Q_INVOKABLE void minimize();
    // The maximize control and a double click on a drag area.
    Q_INVOKABLE void toggleMaximize();
    // A primary press on a drag area.
    Q_INVOKABLE void startDragging();
    // The pointer on a drag area: a press that then moves past the system's drag distance moves
    // the window. Until then the window system has not taken the pointer, so that a double
    // click still reaches the bar.
    Q_INVOKABLE void dragPressed(QPointF at);
    Q_INVOKABLE void dragMoved(QPointF to);
    Q_INVOKABLE void dragReleased();

signals:
    void operationsChanged();
    void errorChanged();

private:
    void check(bool done);

    QPointer<WindowOperations> m_operations;
    QString m_error;
    std::optional<QPointF> m_pressedAt;
};
