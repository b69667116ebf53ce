#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QWindow;

// The host window's operations the interface uses. Each answers whether the window did it.
class WindowOperations : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An interface; use HostWindow")
public:
    using QObject::QObject;

    Q_INVOKABLE virtual bool close() = 0;
    Q_INVOKABLE virtual bool minimize() = 0;
    Q_INVOKABLE virtual bool toggleMaximize() = 0;
    // Moves the window with the pointer until the button is released.
    Q_INVOKABLE virtual bool startDragging() = 0;
    Q_INVOKABLE virtual bool setFullscreen(bool on) = 0;
    Q_INVOKABLE virtual bool isFullscreen() const = 0;
};

// The operations on a real window. QML: `HostWindow { window: Window.window }`.
class HostWindow : public WindowOperations
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *window READ window WRITE setWindow NOTIFY windowChanged)
public:
    explicit HostWindow(QObject *parent = nullptr);

    QObject *window() const;
    void setWindow(QObject *window);

    bool close() override;
    bool minimize() override;
    bool toggleMaximize() override;
    bool startDragging() override;
    bool setFullscreen(bool on) override;
    bool isFullscreen() const override;

signals:
    void windowChanged();

private:
    QPointer<QWindow> m_window;
    // The state to go back to when full screen ends.
    Qt::WindowStates m_beforeFullscreen = Qt::WindowNoState;
};

// Records what was asked; `failing` makes every operation refuse (tests).
class MemoryWindowOperations final : public WindowOperations
{
    Q_OBJECT
public:
    using WindowOperations::WindowOperations;

    bool close() override { return record(QStringLiteral("close")); }
    bool minimize() override { return record(QStringLiteral("minimize")); }
    bool toggleMaximize() override;
    bool startDragging() override { return record(QStringLiteral("startDragging")); }
    bool setFullscreen(bool on) override;
    bool isFullscreen() const override { return fullscreen; }

    Q_INVOKABLE QStringList calls() const { return m_calls; }
    Q_INVOKABLE void clear() { m_calls.clear(); }
    Q_PROPERTY(bool failing MEMBER failing)
    Q_PROPERTY(bool maximized MEMBER maximized)
    bool failing = false;
    bool maximized = false;
    bool fullscreen = false;

private:
    bool record(const QString &call);
    QStringList m_calls;
};
