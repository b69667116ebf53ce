#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class Services;
class Clipboard;

// One channel row's rules: its action list by role, copying its id, the channel settings tab to
// open, and deleting it through the confirmation.
class ChannelActionsController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariant channel READ channelValue WRITE setChannel NOTIFY channelChanged)
    // The entries of both menus: id, label, icon, separator, danger.
    Q_PROPERTY(QVariantList actions READ actions NOTIFY actionsChanged)
    Q_PROPERTY(QString menuLabel READ menuLabel NOTIFY channelChanged)
    // "hash", "volume" or "video".
    Q_PROPERTY(QString icon READ icon NOTIFY channelChanged)
    // The session's call is in this channel.
    Q_PROPERTY(bool inCall READ inCall NOTIFY inCallChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    // "", "general" or "permissions"
    Q_PROPERTY(QString settingsTab READ settingsTab WRITE setSettingsTab NOTIFY stateChanged)
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY stateChanged)
    Q_PROPERTY(bool deleteBusy READ deleteBusy NOTIFY stateChanged)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY channelChanged)
public:
    explicit ChannelActionsController(QObject *parent = nullptr);

    void setServices(Services *services);
    void classBegin() override {}
    void componentComplete() override;

    QJsonObject channel() const { return m_channel; }
    QVariant channelValue() const { return m_channel.toVariantMap(); }
    void setChannel(const QVariant &channel);
    QVariantList actions() const;
    QString menuLabel() const;
    QString icon() const;
    bool inCall() const;
    QString error() const { return m_error; }
    QString statusText() const { return m_statusText; }
    QString settingsTab() const { return m_settingsTab; }
    void setSettingsTab(const QString &tab);
    bool confirmOpen() const { return m_confirmOpen; }
    bool deleteBusy() const { return m_deleteBusy; }
    QString deleteTitle() const;

    // Runs the entry with this id; an action that fails leaves its text in `error`.
    Q_INVOKABLE void trigger(const QString &actionId);
    Q_INVOKABLE void closeConfirm();
    Q_INVOKABLE void deleteChannel();
    QCoro::Task<> deleteChannelAsync();
    Q_INVOKABLE void showError(const QString &message);

signals:
    void channelChanged();
    void actionsChanged();
    void inCallChanged();
    void stateChanged();
    // "open": the row selects its channel.
    void selectRequested();

private:
    QPointer<Services> m_services;
    Clipboard *m_clipboard = nullptr;
    QJsonObject m_channel;
    QString m_role;
    QString m_error;
    QString m_statusText;
    QString m_settingsTab;
    bool m_confirmOpen = false;
    bool m_deleteBusy = false;
};

// The people in a voice channel, as the sidebar lists them under it: those of the live call when
// the session is connected to this channel, else the server's voice presence. Entries: user,
// muted, sharing; people the member list does not know are left out.
class ChannelVoiceMembersController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariant channel READ channelValue WRITE setChannel NOTIFY entriesChanged)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
public:
    explicit ChannelVoiceMembersController(QObject *parent = nullptr);

    void setServices(Services *services);
    void classBegin() override {}
    void componentComplete() override;

    QVariant channelValue() const { return m_channel.toVariantMap(); }
    void setChannel(const QVariant &channel);
    QVariantList entries() const { return m_entries; }

    static QVariantList entriesFor(const QJsonObject &channel, Services &services);

signals:
    void entriesChanged();

private:
    void update();

    QPointer<Services> m_services;
    QJsonObject m_channel;
    QVariantList m_entries;
};
