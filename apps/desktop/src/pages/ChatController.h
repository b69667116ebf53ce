#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include "realtime/RealtimeClient.h"

#include <functional>
#include <memory>

class Services;
class PresenceSync;
class SystemNotifications;
class MessageTone;

// The chat screen's rules: its first load, the route and subscription it keeps in step with the
// open channel, the refreshes and the voice presence poll, the realtime events it applies to the
// stores, and the alerts of new messages. Everything it starts stops when it goes away, and
// answers that arrive later are dropped.
class ChatController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY stateChanged)
    Q_PROPERTY(bool drawerOpen READ drawerOpen WRITE setDrawerOpen NOTIFY stateChanged)
    Q_PROPERTY(bool membersOpen READ membersOpen WRITE setMembersOpen NOTIFY stateChanged)
    // The channel id of the route ("/channels/<id>"), empty for "/".
    Q_PROPERTY(QString routeChannelId READ routeChannelId WRITE setRouteChannelId NOTIFY
                       routeChannelIdChanged)
    // The window is minimised or otherwise hidden (alerts go out only then).
    Q_PROPERTY(bool windowHidden MEMBER m_windowHidden NOTIFY windowHiddenChanged)
    // The channel shown in the main area; null when there is none.
    Q_PROPERTY(QVariant currentChannel READ currentChannelValue NOTIFY currentChannelChanged)
    // "text" (timeline), "voice" (voice room) or "none" (no channel).
    Q_PROPERTY(QString mainView READ mainView NOTIFY currentChannelChanged)
public:
    static constexpr int kVoicePollMs = 5000;

    explicit ChatController(QObject *parent = nullptr);
    ~ChatController() override;

    void setServices(Services *services);
    // Tests hand in their own alert outputs; by default the engine's.
    void setAlertOutputs(MessageTone *tone, SystemNotifications *notifications);

    bool loading() const { return m_loading; }
    QString loadError() const { return m_loadError; }
    bool drawerOpen() const { return m_drawerOpen; }
    void setDrawerOpen(bool open);
    bool membersOpen() const { return m_membersOpen; }
    void setMembersOpen(bool open);
    QString routeChannelId() const { return m_routeChannelId; }
    void setRouteChannelId(const QString &channelId);
    QJsonObject currentChannel() const;
    QString mainView() const;

    // The screen opens: first load, poll, route follower, listeners, subscription, presence.
    // Later calls do nothing.
    Q_INVOKABLE void open();
    bool isOpen() const { return m_open && !m_closed; }
    // The first load again (the error view's "Tentar novamente", the sidebar's reload).
    Q_INVOKABLE void reload();
    Q_INVOKABLE void toggleMembers() { setMembersOpen(!m_membersOpen); }
    // The voice room's leave: to the first text channel, if there is one.
    Q_INVOKABLE void leaveVoiceRoom();

    QCoro::Task<> loadChatScreen();
    QCoro::Task<> refreshChannels();
    QCoro::Task<> pollVoicePresence();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void stateChanged();
    void routeChannelIdChanged();
    void windowHiddenChanged();
    void currentChannelChanged();

private:
    void close();
    void followRoute();
    void keepSubscription();
    void wirePresence();
    void listen();
    void onEvent(const QString &type, const QJsonObject &payload);
    void alert(const QJsonObject &message);
    QJsonObject selfUser() const;
    QVariant currentChannelValue() const;

    QPointer<Services> m_services;
    bool m_open = false;
    bool m_closed = false;
    bool m_loading = true;
    QString m_loadError;
    bool m_drawerOpen = false;
    bool m_membersOpen = true;
    QString m_routeChannelId;
    bool m_windowHidden = false;
    quint64 m_refreshGeneration = 0;
    bool m_voicePollBusy = false;
    QTimer m_voicePoll;
    QString m_subscribedId;
    QString m_shownChannelId;
    QJsonObject m_shownChannel;
    QString m_presenceUserId;
    std::unique_ptr<PresenceSync> m_presence;
    QList<ListenerRemover> m_listeners;
    QPointer<MessageTone> m_tone;
    QPointer<SystemNotifications> m_notifications;
};
