#pragma once

#include "platform/WindowOperations.h"
#include "stores/RecordListModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

class Services;
class VoiceStore;

// The call of a voice channel on screen: joins the channel when shown (and again when the channel
// or the signed-in user changes), and turns the voice session into what the view draws: the
// participants' tiles, the screens to show, the connection pill, the subtitle and the error
// panel with the recovery that fits the error. It also runs the expanded call (the window in
// full screen, the title bar hidden) and leaves it when the view goes away.
class VoiceRoomController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariant channel READ channelValue WRITE setChannel NOTIFY channelChanged)
    Q_PROPERTY(QString channelName READ channelName NOTIFY channelChanged)
    Q_PROPERTY(WindowOperations *operations READ operations WRITE setOperations NOTIFY
                       operationsChanged)
    // Tiles: id, name (the shown name), user (the user record, null when unknown), isLocal,
    // microphoneEnabled, speaking, status (the status line).
    Q_PROPERTY(RecordListModel *tiles READ tiles CONSTANT)
    // Screens: id, name, isLocal, identity, hasTrack.
    Q_PROPERTY(RecordListModel *screens READ screens CONSTANT)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    // "neutral", "green" or "red"
    Q_PROPERTY(QString pillTone READ pillTone NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool errorShown READ errorShown NOTIFY changed)
    // "amber", "accent" or "red"
    Q_PROPERTY(QString errorTone READ errorTone NOTIFY changed)
    Q_PROPERTY(QString errorIcon READ errorIcon NOTIFY changed)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString errorAction READ errorAction NOTIFY changed)
    Q_PROPERTY(bool errorActionEnabled READ errorActionEnabled NOTIFY changed)
    Q_PROPERTY(bool errorDismissable READ errorDismissable NOTIFY changed)
    Q_PROPERTY(QString localError READ localError NOTIFY localErrorChanged)
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)
public:
    explicit VoiceRoomController(QObject *parent = nullptr);
    ~VoiceRoomController() override;

    // `voice` stands in for the services' own voice session (tests drive a fake room).
    void setServices(Services *services, VoiceStore *voice = nullptr);
    void classBegin() override {}
    void componentComplete() override;

    QVariant channelValue() const { return m_channel.toVariantMap(); }
    void setChannel(const QVariant &channel);
    QString channelName() const;
    WindowOperations *operations() const { return m_operations; }
    void setOperations(WindowOperations *operations);

    RecordListModel *tiles() const { return m_tiles; }
    RecordListModel *screens() const { return m_screens; }
    bool connected() const;
    QString pillText() const;
    QString pillTone() const;
    QString subtitle() const;
    bool errorShown() const;
    QString errorTone() const { return errorLook().tone; }
    QString errorIcon() const { return errorLook().icon; }
    QString errorTitle() const { return errorLook().title; }
    QString errorText() const;
    QString errorAction() const;
    bool errorActionEnabled() const;
    bool errorDismissable() const;
    QString localError() const { return m_localError; }
    bool expanded() const;

    // The shown list of screens and the tiles, as records (also for tests).
    static QJsonArray screensOf(const QJsonArray &screenShares, bool sharing);
    static QString statusLine(const QString &status, bool local, bool microphoneOn, bool speaking);

    Q_INVOKABLE void setExpanded(bool expanded);
    // "Ativar reprodução de áudio"
    Q_INVOKABLE void startAudio();
    Q_INVOKABLE void runErrorAction();
    Q_INVOKABLE void dismissError();
    // Leaves the call; the view then runs its after-hang-up action.
    Q_INVOKABLE void hangUp();

signals:
    void channelChanged();
    void operationsChanged();
    void changed();
    void localErrorChanged();
    void expandedChanged();
    void hungUp();

private:
    struct ErrorLook
    {
        QString tone;
        QString icon;
        QString title;
    };
    ErrorLook errorLook() const;
    void joinIfNeeded();
    void refresh();
    void setLocalError(const QString &text);

    VoiceStore &call() const { return *m_voice; }

    QPointer<Services> m_services;
    QPointer<VoiceStore> m_voice;
    QPointer<WindowOperations> m_operations;
    QJsonObject m_channel;
    // What the last join was made for: a change of either joins again.
    QString m_joinedChannel;
    QString m_joinedUser;
    bool m_complete = false;
    RecordListModel *m_tiles;
    RecordListModel *m_screens;
    QString m_localError;
};
