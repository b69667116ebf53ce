#pragma once

#include "MessageRowController.h"
#include "TimelineModel.h"
#include "api/ApiClient.h"
#include "stores/ChatStore.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Services;

// The timeline of the open text channel: loads its latest messages whenever the channel
// changes (answers for a channel no longer open are dropped), catches up with what was missed
// after the realtime connection comes back, tells the view when the last message changed (the
// view then jumps to the end), and keeps each message's row controller while the channel stays
// open.
class ChatAreaController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The shown channel (the chat screen's current channel).
    Q_PROPERTY(QVariant channel READ channelValue WRITE setChannel NOTIFY channelChanged)
    Q_PROPERTY(QString channelName READ channelName NOTIFY channelChanged)
    Q_PROPERTY(QString topic READ topic NOTIFY channelChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
    Q_PROPERTY(TimelineModel *messages READ messages CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString lastMessageId READ lastMessageId NOTIFY lastMessageIdChanged)
public:
    static constexpr int kPageSize = 50;

    explicit ChatAreaController(QObject *parent = nullptr);
    ~ChatAreaController() override;

    void setServices(Services *services);
    Services *services() const;
    void classBegin() override {}
    void componentComplete() override;

    QVariant channelValue() const { return m_channel.toVariantMap(); }
    void setChannel(const QVariant &channel);
    QString channelName() const;
    QString topic() const;
    QString loadError() const { return m_loadError; }
    TimelineModel *messages() const { return m_model.get(); }
    int count() const;
    QString lastMessageId() const { return m_lastMessageId; }

    // The signed-in user and the open channel as the chat store holds it: what the rows' rules
    // read. contextChanged() tells when either changed.
    QJsonObject self() const { return m_self; }
    QJsonObject channelRecord() const { return m_channelRecord; }

    // The controller of the message's row, made the first time the row shows.
    Q_INVOKABLE MessageRowController *rowFor(const QString &messageId);

    QCoro::Task<> load();
    // The open channel's latest messages again, merged into the list.
    QCoro::Task<> catchUp();

signals:
    void channelChanged();
    void loadErrorChanged();
    void countChanged();
    void lastMessageIdChanged();
    void contextChanged();

private:
    QCoro::Task<std::optional<ApiResult>> fetchLatest(QString channelId, quint64 generation);
    // What changed in the list while one request was out.
    using Since = ChatStore::MessagesSince;
    std::shared_ptr<Since> track();
    void untrack(const std::shared_ptr<Since> &since);
    void noteIds(int first, int last, QSet<QString> Since::*set);
    void updateContext();
    void updateLastMessage();
    void dropRows();

    QPointer<Services> m_services;
    std::unique_ptr<TimelineModel> m_model;
    QJsonObject m_channel;
    QString m_loadedChannelId;
    QString m_loadedType;
    QString m_loadError;
    quint64 m_loadGeneration = 0;
    QString m_lastMessageId;
    QJsonObject m_self;
    QJsonObject m_channelRecord;
    bool m_connectedBefore = false;
    QHash<QString, MessageRowController *> m_rows;
    QList<std::shared_ptr<Since>> m_trackers;
};
