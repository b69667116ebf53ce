#pragma once

#include <QJsonObject>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Window-wide notices: one signal each. They carry no server traffic.
class Notices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // No default constructor: QML must take the application's instance from create().
    explicit Notices(QObject *parent) : QObject(parent) {}
    static Notices *create(QQmlEngine *engine, QJSEngine *);

    // The "auth:expired" notice: the session could not be renewed.
    void raiseAuthExpired() { emit authExpired(); }
    // The "preferences:changed" notice, with the whole applied record.
    void raisePreferencesChanged(const QJsonObject &preferences)
    {
        emit preferencesChanged(preferences);
    }

signals:
    void authExpired();
    void preferencesChanged(const QJsonObject &preferences);
    void channelsRefresh();
    void settingsOpen();
};
