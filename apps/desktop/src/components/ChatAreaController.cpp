/*
 * Feeds the timeline view from the chat store's message list and keeps it current through loads,
 * realtime events and reconnects. setServices() wires the list's signals once; from then on each
 * insertion, change, removal or reset updates the last message id, the count or the cached rows.
 * load() and catchUp() both go through fetchLatest(), which records in a Since tracker what
 * happens to the list while its request is out and hands that to the merge. m_loadGeneration
 * decides whether an answer still counts. Work that needs the services waits until setServices()
 * has run, so a channel set earlier is loaded from there.
 */
#include "ChatAreaController.h"

#include "MessageRowController.h"
#include "Services.h"
#include "TimelineModel.h"
#include "api/ApiClient.h"
#include "api/Records.h"
#include "api/SessionStore.h"
#include "realtime/RealtimeClient.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QQmlEngine>

Q_LOGGING_CATEGORY(lcTimeline, "veskar.components.timeline")

namespace {
const QString kLoadFailed = QStringLiteral("Não foi possível carregar mensagens.");

using records::field;
} // namespace

ChatAreaController::ChatAreaController(QObject *parent)
    : QObject(parent), m_model(std::make_unique<TimelineModel>())
{
}

ChatAreaController::~ChatAreaController() = default;

Services *ChatAreaController::services() const
{
    return m_services;
}

void ChatAreaController::componentComplete()
{
    // Services given beforehand are kept. An object without a QML engine stays without services
    // until setServices() is called.
    if (!m_services) {
        if (QQmlEngine *engine = qmlEngine(this))
            setServices(Services::of(engine));
    }
}

void ChatAreaController::setServices(Services *services)
{
    // The first services stay for good, so the connections below are made once and no handler runs
    // twice.
    if (m_services || !services)
        return;
    m_services = services;
    ChatStore &chat = services->chat();
    RecordListModel *list = chat.messagesModel();
    m_model->setSourceModel(list);

    connect(list, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int a, int b) {
        noteIds(a, b, &Since::arrived);
        updateLastMessage();
        emit countChanged();
    });
    connect(list, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                noteIds(from.row(), to.row(), &Since::changed);
                // An edit or reaction that arrives keeps the row and its state.
                const QList<QJsonObject> &messages = m_services->chat().messages();
                for (int row = from.row(); row <= to.row() && row < messages.size(); ++row) {
                    // Rows are made on demand, so a changed message may have no controller yet;
                    // value() then gives null and there is nothing to update.
                    if (MessageRowController *c = m_rows.value(field(messages.at(row), "id")))
                        c->setMessage(messages.at(row));
                }
                updateLastMessage();
            });
    // Ids are noted before the removal because noteIds() reads them from the list by row number,
    // and afterwards those rows are gone.
    connect(list, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int a, int b) { noteIds(a, b, &Since::removed); });
    connect(list, &QAbstractItemModel::rowsRemoved, this, [this] {
        dropRows();
        updateLastMessage();
        emit countChanged();
    });
    connect(list, &QAbstractItemModel::modelReset, this, [this] {
        dropRows();
        updateLastMessage();
        emit countChanged();
    });
    connect(&chat, &ChatStore::changed, this, &ChatAreaController::updateContext);
    connect(&services->session(), &SessionStore::changed, this,
            &ChatAreaController::updateContext);

    // A connection that authenticates again after a drop missed whatever was said meanwhile.
    RealtimeClient &realtime = services->realtime();
    // If the connection is already authenticated here, the next auth:success is a reconnect and
    // catches up. Otherwise the first one is the initial login and just sets the flag.
    m_connectedBefore = realtime.isAuthenticated();
    realtime.on(QStringLiteral("auth:success"), this, [this](const QJsonObject &) {
        if (m_connectedBefore)
            catchUp();
        m_connectedBefore = true;
    });

    updateContext();
    updateLastMessage();
    emit countChanged();
    // setChannel() cannot load without services, so a channel that was set first gets its load
    // now.
    if (!m_channel.isEmpty())
        load();
}

void ChatAreaController::setChannel(const QVariant &channel)
{
    const QJsonObject record = QJsonObject::fromVariantMap(channel.toMap());
    if (record == m_channel)
        return;
    m_channel = record;
    emit channelChanged();
    updateContext();
    // Compared with what load() last took, not with the previous record: a new topic or name
    // updates the properties but keeps the messages on screen.
    const bool reload =
        field(record, "id") != m_loadedChannelId || field(record, "type") != m_loadedType;
    if (m_services && reload)
        load();
}

QString ChatAreaController::channelName() const
{
    return field(m_channel, "name");
}

QString ChatAreaController::topic() const
{
    return field(m_channel, "topic");
}

int ChatAreaController::count() const
{
    return m_model->rowCount();
}

MessageRowController *ChatAreaController::rowFor(const QString &messageId)
{
    if (messageId.isEmpty())
        return nullptr;
    if (MessageRowController *row = m_rows.value(messageId))
        return row;
    if (!m_services)
        return nullptr;
    // Rows are asked for mostly as messages arrive, at the end of the list.
    QJsonObject message;
    const QList<QJsonObject> &messages = m_services->chat().messages();
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (field(*it, "id") == messageId) {
            message = *it;
            break;
        }
    }
    // Nothing is cached for an unknown id, so a later call can still find the message once it has
    // arrived.
    if (message.isEmpty())
        return nullptr;
    // The row is a child of this controller and marked as C++ owned, so its life is decided by
    // dropRows() and the parent, not by QML's garbage collector.
    auto *row = new MessageRowController(*this, message, this);
    QQmlEngine::setObjectOwnership(row, QQmlEngine::CppOwnership);
    m_rows.insert(messageId, row);
    return row;
}

// Rows whose message left the list go with it.
void ChatAreaController::dropRows()
{
    if (m_rows.isEmpty() || !m_services)
        return;
    QSet<QString> present;
    for (const QJsonObject &m : m_services->chat().messages())
        present.insert(field(m, "id"));
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        // The hash entry goes at once, so rowFor() no longer returns the row, while deletion waits
        // for the event loop because QML may still be using the object.
        it.value()->deleteLater();
        it = m_rows.erase(it);
    }
}

void ChatAreaController::updateContext()
{
    if (!m_services)
        return;
    const QJsonObject self = m_services->session().user();
    const QJsonObject channel = m_services->chat().channel(field(m_channel, "id"));
    // Both stores signal changes of many kinds; rows re-evaluate their rules just when the user or
    // the channel record really differs.
    if (self == m_self && channel == m_channelRecord)
        return;
    m_self = self;
    m_channelRecord = channel;
    emit contextChanged();
}

void ChatAreaController::updateLastMessage()
{
    QString last;
    if (m_services && !m_services->chat().messages().isEmpty())
        last = field(m_services->chat().messages().constLast(), "id");
    // Compared by id: editing the last message leaves it equal and sends no signal, while removing
    // it makes the one before it the last.
    if (last == m_lastMessageId)
        return;
    m_lastMessageId = last;
    emit lastMessageIdChanged();
}

std::shared_ptr<ChatAreaController::Since> ChatAreaController::track()
{
    // Shared between the waiting coroutine and m_trackers. Requests can overlap, for example when
    // a channel switch starts a load before the previous one has answered, and each has its own
    // tracker.
    auto since = std::make_shared<Since>();
    m_trackers.append(since);
    return since;
}

void ChatAreaController::untrack(const std::shared_ptr<Since> &since)
{
    m_trackers.removeAll(since);
}

void ChatAreaController::noteIds(int first, int last, QSet<QString> Since::*set)
{
    if (m_trackers.isEmpty() || !m_services)
        return;
    const QList<QJsonObject> &list = m_services->chat().messages();
    // Rows are clamped to the list's bounds. The member pointer selects which set of every open
    // tracker receives the ids: arrived, changed or removed.
    for (int row = std::max(0, first); row <= last && row < list.size(); ++row) {
        const QString id = field(list.at(row), "id");
        for (const auto &since : std::as_const(m_trackers))
            ((*since).*set).insert(id);
    }
}

// The channel's latest messages merged into the list. Empty when the answer no longer counts:
// the area went away, or another load started, or the channel changed meanwhile.
QCoro::Task<std::optional<ApiResult>> ChatAreaController::fetchLatest(QString channelId,
                                                                      quint64 generation)
{
    // The controller or the services may be destroyed during the wait, so both are held weakly and
    // checked before a member is touched again.
    QPointer<ChatAreaController> self(this);
    QPointer<Services> services = m_services;
    // Messages that arrive while the answer is on its way are kept, after the answer's.
    const std::shared_ptr<Since> since = track();
    ApiResult result = co_await services->api().getMessages(channelId, std::nullopt, kPageSize);
    if (!self || !services)
        co_return std::nullopt;
    // Untracked before the staleness check, so that a dropped answer does not leave its tracker
    // collecting ids.
    untrack(since);
    // Channel A loads as generation 1 and the user opens B, generation 2: A's late answer carries
    // 1, differs, and is dropped instead of being merged into B's list.
    if (generation != m_loadGeneration || services->chat().currentChannelId() != channelId)
        co_return std::nullopt;
    if (result.ok)
        services->chat().mergeMessages(result.body.value(QLatin1String("messages")).toArray(),
                                       *since);
    co_return result;
}

QCoro::Task<> ChatAreaController::load()
{
    if (!m_services)
        co_return;
    const QString channelId = field(m_channel, "id");
    m_loadedChannelId = channelId;
    m_loadedType = field(m_channel, "type");
    // Raised before the early return below, so that switching to a channel that is not text also
    // invalidates a request still out.
    const quint64 generation = ++m_loadGeneration;
    if (!m_loadError.isEmpty()) {
        m_loadError.clear();
        emit loadErrorChanged();
    }
    if (channelId.isEmpty() || m_loadedType != QLatin1String("text"))
        co_return;
    // Emptied before fetchLatest() starts its tracker, so these removals are not recorded as
    // messages deleted during the request.
    m_services->chat().setMessages({});
    const std::optional<ApiResult> result = co_await fetchLatest(channelId, generation);
    // An empty result can mean this object is gone, so it is tested before any member is used.
    if (!result || result->ok)
        co_return;
    m_loadError = result->error.isEmpty() ? kLoadFailed : result->error;
    emit loadErrorChanged();
}

QCoro::Task<> ChatAreaController::catchUp()
{
    if (!m_services || m_loadedChannelId.isEmpty() || m_loadedType != QLatin1String("text"))
        co_return;
    // Passes the current generation without raising it: a load already out stays valid, and a load
    // started later makes this answer stale. A failure is just logged, and the messages shown
    // remain.
    const std::optional<ApiResult> result = co_await fetchLatest(m_loadedChannelId, m_loadGeneration);
    if (result && !result->ok)
        qCWarning(lcTimeline).noquote() << "could not catch up with the channel:" << result->error;
}
