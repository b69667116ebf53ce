/*
 * Drives the sidebar: it turns the chat store's channels and categories into one flat list of rows
 * and carries out the user's actions on channels, presence and signing out. Store changes, the
 * search and collapsing all lead to rebuild, which hands the built rows to ChannelRowsModel::show,
 * and that applies them as small model changes where it can. Presence and sign-out are coroutines
 * that wait for the API and then update the session and the stores. They hold guarded pointers,
 * because the controller or the services may go away during the wait.
 */
#include "SidebarController.h"

#include "Navigation.h"
#include "Services.h"
#include "api/ApiClient.h"
#include "api/Records.h"
#include "api/SessionStore.h"
#include "stores/ChatStore.h"
#include "voice/VoiceStore.h"

#include <QQmlEngine>

using channellist::Row;

namespace {
const QString kPresenceFailed =
    QStringLiteral("Não foi possível mudar sua presença. Tente novamente.");

QString idOf(const QJsonObject &record)
{
    return record.value(QLatin1String("id")).toString();
}
} // namespace

// --- ChannelRowsModel ---------------------------------------------------------------------------

int ChannelRowsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, meaning one of the rows, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChannelRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return row.kind == Row::Category ? QStringLiteral("category") : QStringLiteral("channel");
    case KeyRole:
        return keyOf(row);
    case CategoryRole:
        return row.category.toVariantMap();
    case ChannelRole:
        return row.channel.toVariantMap();
    case CollapsedRole:
        return row.collapsed;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelRowsModel::roleNames() const
{
    return {{KindRole, "kind"},
            {KeyRole, "key"},
            {CategoryRole, "category"},
            {ChannelRole, "channel"},
            {CollapsedRole, "collapsed"}};
}

// The prefix keeps a category and a channel with the same id apart. The key identifies a row
// across rebuilds, whatever else in its record changes.
QString ChannelRowsModel::keyOf(const Row &row)
{
    return row.kind == Row::Category ? QStringLiteral("category:") + idOf(row.category)
                                     : QStringLiteral("channel:") + idOf(row.channel);
}

// Moves the view from the old rows to the new ones with as few signals as possible, so delegates
// of unchanged rows survive. From A, B, C to A, D, C the shared keys are A, C in both, so B is
// removed, then D is inserted at 1, and A and C stay untouched.
void ChannelRowsModel::show(const QList<Row> &rows)
{
    QStringList newKeys;
    for (const Row &row : rows)
        newKeys << keyOf(row);
    QStringList oldKeys;
    for (const Row &row : std::as_const(m_rows))
        oldKeys << keyOf(row);
    const QSet<QString> newSet(newKeys.cbegin(), newKeys.cend());
    const QSet<QString> oldSet(oldKeys.cbegin(), oldKeys.cend());
    // The keys both lists share, each in its own list's order. If the two sequences are equal,
    // removing and inserting is enough to get from one to the other.
    QStringList oldCommon, newCommon;
    for (const QString &key : std::as_const(oldKeys))
        if (newSet.contains(key))
            oldCommon << key;
    for (const QString &key : std::as_const(newKeys))
        if (oldSet.contains(key))
            newCommon << key;
    const int before = int(m_rows.size());

    // Rows that move relative to each other (or repeated keys) make a new list.
    if (oldCommon != newCommon || newSet.size() != newKeys.size()) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    } else {
        // Backwards, so a removal does not shift the rows still to be visited.
        for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
            if (!newSet.contains(keyOf(m_rows.at(i)))) {
                beginRemoveRows({}, i, i);
                m_rows.removeAt(i);
                endRemoveRows();
            }
        }
        // What is left is the new list with gaps, in the right order. A key that does not match at
        // i is therefore a new row to insert, and after the loop both lists have the same length.
        for (int i = 0; i < rows.size(); ++i) {
            if (i < m_rows.size() && keyOf(m_rows.at(i)) == newKeys.at(i)) {
                // Same key but different content, such as a renamed channel or a collapsed
                // category: the row is updated in place.
                if (!(m_rows.at(i) == rows.at(i))) {
                    m_rows[i] = rows.at(i);
                    emit dataChanged(index(i), index(i));
                }
                continue;
            }
            beginInsertRows({}, i, i);
            m_rows.insert(i, rows.at(i));
            endInsertRows();
        }
    }
    // Swapping one row for another leaves the number as it was and sends no countChanged.
    if (before != m_rows.size())
        emit countChanged();
}

// --- SidebarController --------------------------------------------------------------------------

SidebarController::SidebarController(QObject *parent) : QObject(parent) {}

SidebarController::~SidebarController() = default;

void SidebarController::componentComplete()
{
    // Services set earlier are kept instead of the engine's.
    if (!m_services) {
        if (QQmlEngine *engine = qmlEngine(this))
            setServices(Services::of(engine));
    }
}

void SidebarController::setServices(Services *services)
{
    if (m_services)
        m_services->disconnect(this);
    m_services = services;
    if (!services)
        return;
    connect(&services->chat(), &ChatStore::changed, this, &SidebarController::rebuild);
    connect(&services->session(), &SessionStore::changed, this, [this] {
        emit userChanged();
        emit presenceChanged();
    });
    // The store may already hold its lists, in which case no change signal would come to fill the
    // rows.
    rebuild();
}

void SidebarController::rebuild()
{
    if (!m_services)
        return;
    const ChatStore &chat = m_services->chat();
    // The store notifies for every change (messages, typing, voice presence): only a change of
    // the lists, the search or the collapsed set rebuilds the rows.
    if (chat.channels() == m_builtChannels && chat.categories() == m_builtCategories
        && !m_dirty)
        return;
    m_builtChannels = chat.channels();
    // Compared before the copy is overwritten; the signal follows the assignment, because
    // categories() reads the copy.
    const bool categoriesMoved = chat.categories() != m_builtCategories;
    m_builtCategories = chat.categories();
    if (categoriesMoved)
        emit categoriesChanged();
    m_dirty = false;
    const channellist::Built built =
        channellist::build(m_builtChannels, m_builtCategories, m_search, m_collapsed);
    m_rows.show(built.rows);
    // Both flags are stored before the single signal, so a listener never sees one new and one
    // old.
    if (built.noMatch != m_noMatch || built.empty != m_empty) {
        m_noMatch = built.noMatch;
        m_empty = built.empty;
        emit listChanged();
    }
}

QVariantList SidebarController::categories() const
{
    QVariantList list;
    for (const QJsonObject &category : m_builtCategories)
        list.append(category.toVariantMap());
    return list;
}

void SidebarController::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    emit searchChanged();
    // The store's lists have not changed, so without this mark rebuild would return early and the
    // search would have no effect.
    m_dirty = true;
    rebuild();
}

void SidebarController::toggleCategory(const QString &categoryId)
{
    // remove reports whether the id was in the set: a collapsed category is expanded by it, and
    // any other is added and so collapsed.
    if (!m_collapsed.remove(categoryId))
        m_collapsed.insert(categoryId);
    m_dirty = true;
    rebuild();
}

bool SidebarController::mayManageChannels() const
{
    // Without services the answer is no; the same holds for mayAdminister.
    return m_services && records::mayManageChannels(m_services->session().user());
}

bool SidebarController::mayAdminister() const
{
    return m_services && records::mayAdminister(m_services->session().user());
}

QString SidebarController::status() const
{
    const QString status =
        m_services ? m_services->session().user().value(QLatin1String("status")).toString()
                   : QString();
    // A user without a status, or no services at all, reads as offline.
    return status.isEmpty() ? QStringLiteral("offline") : status;
}

QString SidebarController::presenceHint() const
{
    // A change under way takes precedence over the hint for the present status, which is still the
    // old one until the answer arrives.
    if (m_presenceBusy)
        return QStringLiteral("Atualizando presença…");
    const QString own = status();
    if (own == QLatin1String("dnd"))
        return QStringLiteral("Alertas de mensagens silenciados");
    if (own == QLatin1String("offline"))
        return QStringLiteral("Você aparece offline para os outros");
    return {};
}

void SidebarController::setSettingsOpen(bool open)
{
    if (open == m_settingsOpen)
        return;
    m_settingsOpen = open;
    // The two dialogs and the profile anchor share this signal, so each setter compares first to
    // avoid needless updates of the others.
    emit dialogsChanged();
}

void SidebarController::setCreateChannelOpen(bool open)
{
    if (open == m_createChannelOpen)
        return;
    m_createChannelOpen = open;
    emit dialogsChanged();
}

void SidebarController::setOwnProfileAnchor(const QVariant &anchor)
{
    if (anchor == m_ownProfileAnchor)
        return;
    m_ownProfileAnchor = anchor;
    emit dialogsChanged();
}

void SidebarController::selectChannel(const QString &channelId)
{
    if (!m_services || channelId.isEmpty())
        return;
    // The store gets the channel before the route changes, so a page opened by the navigation
    // already finds it current. channelSelected comes last, when both are done.
    m_services->chat().setCurrentChannel(channelId);
    m_services->navigation().navigate(QStringLiteral("/channels/") + channelId);
    emit channelSelected();
}

void SidebarController::openVoiceRoom()
{
    if (m_services)
        selectChannel(m_services->voice().channelId());
}

void SidebarController::changeStatus(const QString &status)
{
    // The returned task is dropped: a QCoro coroutine starts at once and runs on without its task.
    changeStatusAsync(status);
}

// The status is taken by value, because a reference to the caller's string could dangle after the
// co_await.
QCoro::Task<> SidebarController::changeStatusAsync(QString status)
{
    if (!m_services || m_presenceBusy)
        co_return;
    SessionStore &session = m_services->session();
    // Choosing the status already stored sends no request.
    if (status == session.user().value(QLatin1String("status")).toString())
        co_return;
    QPointer<SidebarController> self(this);
    QPointer<Services> services = m_services;
    // Set before the wait, so a second choice made meanwhile is ignored; it is cleared after
    // success and failure alike.
    m_presenceBusy = true;
    m_presenceError.clear();
    emit presenceChanged();

    const ApiResult result = co_await services->api().updateStatus(status);
    // Past the wait even the members need the check, since this may have been destroyed.
    if (!self || !services)
        co_return;
    if (result.ok) {
        const QString selfId = idOf(services->session().user());
        // The session's user and the chat store's entry for that user are separate, so both are
        // told. On failure neither is touched, and status() keeps giving the old value.
        services->session().updateUser({{QStringLiteral("status"), status}});
        services->chat().updateUserStatus(selfId, status);
    } else {
        m_presenceError = kPresenceFailed;
    }
    m_presenceBusy = false;
    emit presenceChanged();
}

void SidebarController::signOut()
{
    signOutAsync();
}

QCoro::Task<> SidebarController::signOutAsync()
{
    if (!m_services)
        co_return;
    QPointer<Services> services = m_services;
    // Copied before the session is cleared below, as the request needs it.
    const QString refreshToken =
        services->session().tokens().value(QLatin1String("refreshToken")).toString();
    // Without a refresh token there is nothing to revoke, and the local sign-out goes ahead
    // directly.
    if (!refreshToken.isEmpty())
        co_await services->api().logout(refreshToken); // a failure changes nothing here
    // From here on just the local pointer is used and no member, so signing out completes even if
    // the sidebar was destroyed during the wait.
    if (!services)
        co_return;
    // The voice room is left while the session still exists, and the login page is opened once the
    // session is gone.
    services->voice().leave();
    services->session().logout();
    services->navigation().navigate(QStringLiteral("/login"));
}
