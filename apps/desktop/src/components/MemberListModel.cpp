/*
 * Mirrors a user list as rows grouped by presence and filtered by a search text. A change in the
 * source model or in the search leads to sync(), which works out the wanted order from scratch and
 * then edits m_rows step by step towards it. Views therefore see removals, moves, insertions and
 * data changes, not a reset. data() reads the rows kept here, using the source's role numbers plus
 * one added for the group.
 */
#include "MemberListModel.h"

#include "People.h"
#include "Services.h"
#include "stores/ChatStore.h"
#include "stores/RecordListModel.h"

#include <QQmlEngine>

MemberListModel::MemberListModel(QObject *parent) : QAbstractListModel(parent) {}

void MemberListModel::componentComplete()
{
    if (!m_services) {
        if (QQmlEngine *engine = qmlEngine(this))
            setServices(Services::of(engine));
    }
}

void MemberListModel::setServices(Services *services)
{
    // The first services given stay; later calls and null are ignored.
    if (m_services || !services)
        return;
    m_services = services;
    setUsers(services->chat().usersModel());
}

void MemberListModel::setUsers(RecordListModel *users)
{
    if (m_users || !users)
        return;
    m_users = users;
    m_roleNames = users->roleNames();
    // A reverse lookup from name to number, with -1 when the source has no "record" role.
    m_recordRole = m_roleNames.key("record", -1);
    int highest = Qt::UserRole;
    for (auto it = m_roleNames.cbegin(); it != m_roleNames.cend(); ++it)
        highest = std::max(highest, it.key());
    // One above the highest source role, so the numbers cannot clash: if the source goes up to
    // 261, the group gets 262.
    m_groupRole = highest + 1;
    m_roleNames.insert(m_groupRole, "group");
    // Whatever the store did, the rows follow by the narrowest steps.
    const auto follow = [this] { sync(); };
    connect(users, &QAbstractItemModel::rowsInserted, this, follow);
    connect(users, &QAbstractItemModel::rowsRemoved, this, follow);
    connect(users, &QAbstractItemModel::rowsMoved, this, follow);
    connect(users, &QAbstractItemModel::dataChanged, this, follow);
    connect(users, &QAbstractItemModel::modelReset, this, follow);
    connect(users, &QAbstractItemModel::layoutChanged, this, follow);
    sync();
}

bool MemberListModel::isPresent(const QJsonObject &user)
{
    return People::resolvePresence(user.value(QLatin1String("status")).toString(), false).key !=
           QLatin1String("offline");
}

bool MemberListModel::matches(const QJsonObject &user, const QString &search)
{
    if (search.isEmpty())
        return true;
    // The fields are joined by blanks, so a search may run across them: "a s" finds display name
    // "Ana" with username "silva".
    const QString text = user.value(QLatin1String("displayName")).toString() + QLatin1Char(' ') +
                         user.value(QLatin1String("username")).toString() + QLatin1Char(' ') +
                         user.value(QLatin1String("customStatus")).toString();
    return text.toLower().contains(search.toLower());
}

void MemberListModel::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    emit searchChanged();
    sync();
}

int MemberListModel::indexOf(const QString &id, int from) const
{
    for (int i = from; i < m_rows.size(); ++i)
        if (m_rows.at(i).id == id)
            return i;
    return -1;
}

void MemberListModel::sync()
{
    // Taken before the rows change, because shownOffline() is computed from the size of m_rows.
    const int counts[] = {m_onlineCount, m_totalCount, m_shownOnline, shownOffline()};
    // What should be shown: present people first, each group in the server's order.
    QList<Row> wanted;
    QList<Row> absent;
    int online = 0;
    int total = 0;
    if (m_users) {
        for (const QJsonObject &user : m_users->records()) {
            const Row row{user.value(QLatin1String("id")).toString(), user, isPresent(user)};
            // Counted ahead of the search filter, so the header totals do not shrink while
            // somebody searches.
            ++total;
            online += row.present ? 1 : 0;
            if (!matches(user, m_search))
                continue;
            (row.present ? wanted : absent).append(row);
        }
    }
    wanted += absent;

    // Those no longer shown go, from the end so that indexes stay valid.
    QSet<QString> keep;
    for (const Row &row : wanted)
        keep.insert(row.id);
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (keep.contains(m_rows.at(i).id))
            continue;
        beginRemoveRows({}, i, i);
        m_rows.removeAt(i);
        endRemoveRows();
    }
    // Then each place is filled in order: by moving the person's row up, or by a new row.
    for (int i = 0; i < wanted.size(); ++i) {
        const Row &target = wanted.at(i);
        if (i < m_rows.size() && m_rows.at(i).id == target.id) {
            Row &row = m_rows[i];
            if (row.user != target.user || row.present != target.present) {
                row = target;
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        // Earlier places are settled, so the search starts behind i. A move thus goes upwards,
        // where Qt's destination row equals the final index i.
        const int at = indexOf(target.id, i + 1);
        if (at < 0) {
            beginInsertRows({}, i, i);
            m_rows.insert(i, target);
            endInsertRows();
            continue;
        }
        beginMoveRows({}, at, at, {}, i);
        m_rows.move(at, i);
        endMoveRows();
        // The move carried the old data along, so a status change that caused it still has to be
        // announced.
        if (m_rows.at(i).user != target.user || m_rows.at(i).present != target.present) {
            m_rows[i] = target;
            emit dataChanged(index(i), index(i));
        }
    }

    m_onlineCount = online;
    m_totalCount = total;
    m_shownOnline = 0;
    for (const Row &row : m_rows)
        m_shownOnline += row.present ? 1 : 0;
    // One signal serves the four counts, sent once after the rows are final and only if a count
    // differs.
    if (counts[0] != m_onlineCount || counts[1] != m_totalCount || counts[2] != m_shownOnline ||
        counts[3] != shownOffline())
        emit countsChanged();
}

int MemberListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MemberListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, foreign and out-of-range indexes, so the at() below stays within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    if (role == m_groupRole)
        return row.present ? QStringLiteral("online") : QStringLiteral("offline");
    if (role == m_recordRole)
        return row.user.toVariantMap();
    // The remaining roles are looked up by name in the user's JSON. A role number without a name
    // gives an empty value.
    const QByteArray name = m_roleNames.value(role);
    if (name.isEmpty())
        return {};
    return row.user.value(QString::fromUtf8(name)).toVariant();
}

QHash<int, QByteArray> MemberListModel::roleNames() const
{
    return m_roleNames;
}
