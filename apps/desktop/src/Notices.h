#pragma once

#include <QJsonObject>
#include <QObject>


// Window-wide notices: one signal each. They carry no server traffic.
class Notices : public QObject
{
    Q_OBJECT
public:
    explicit Notices(QObject *parent = nullptr) : QObject(parent) {}

    // The "auth:expired" notice: the session could not be renewed.
    void raiseAuthExpired() { emit authExpired(); }
    // The "channels:refresh" notice: a channel was edited or deleted.
    Q_INVOKABLE void raiseChannelsRefresh() { emit channelsRefresh(); }
    // The "settings:open" notice.
    void raiseSettingsOpen() { emit settingsOpen(); }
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
