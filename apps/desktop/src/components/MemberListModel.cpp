#include "MemberListModel.h"

#include "People.h"
#include "Services.h"
#include "stores/ChatStore.h"
#include "stores/RecordListModel.h"

#include <QQmlEngine>

MemberListModel::MemberListModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    // Counts follow every change of the rows, whatever caused it.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(this, signal, this, &MemberListModel::updateCounts);
    connect(this, &QAbstractItemModel::modelReset, this, &MemberListModel::updateCounts);
    connect(this, &QAbstractItemModel::layoutChanged, this, &MemberListModel::updateCounts);
    connect(this, &QAbstractItemModel::dataChanged, this, &MemberListModel::updateCounts);
}

void MemberListModel::componentComplete()
{
    if (!m_services) {
        if (QQmlEngine *engine = qmlEngine(this))
            setServices(Services::of(engine));
    }
}

void MemberListModel::setServices(Services *services)
{
    if (m_services || !services)
        return;
    m_services = services;
    setUsers(services->chat().usersModel());
}

void MemberListModel::setUsers(RecordListModel *users)
{
    if (sourceModel())
        return;
    m_recordRole = users ? users->roleOf(QStringLiteral("record")) : -1;
    int highest = Qt::UserRole;
    if (users) {
        const QHash<int, QByteArray> names = users->roleNames();
        for (auto it = names.begin(); it != names.end(); ++it)
            highest = std::max(highest, it.key());
    }
    m_groupRole = highest + 1;
    setSourceModel(users);
    sort(0);
    // A changed status may change a row's group without moving it (the last present person
    // going offline stays in place, now heading the other section).
    if (users)
        connect(users, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to) {
                    for (int row = from.row(); row <= to.row(); ++row) {
                        const QModelIndex shown = mapFromSource(sourceModel()->index(row, 0));
                        if (shown.isValid())
                            emit dataChanged(shown, shown, {m_groupRole});
                    }
                });
    updateCounts();
}

QJsonObject MemberListModel::recordAt(int sourceRow) const
{
    auto *users = qobject_cast<RecordListModel *>(sourceModel());
    return users ? users->get(sourceRow) : QJsonObject();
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
    invalidateFilter();
    emit searchChanged();
    updateCounts();
}

bool MemberListModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    return matches(recordAt(sourceRow), m_search);
}

bool MemberListModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // Present people first; within each group, the server's order.
    const bool leftPresent = isPresent(recordAt(left.row()));
    const bool rightPresent = isPresent(recordAt(right.row()));
    if (leftPresent != rightPresent)
        return leftPresent;
    return left.row() < right.row();
}

QVariant MemberListModel::data(const QModelIndex &index, int role) const
{
    if (role == m_groupRole && index.isValid()) {
        const QModelIndex source = mapToSource(index);
        return isPresent(recordAt(source.row())) ? QStringLiteral("online")
                                                 : QStringLiteral("offline");
    }
    return QSortFilterProxyModel::data(index, role);
}

QHash<int, QByteArray> MemberListModel::roleNames() const
{
    QHash<int, QByteArray> names = QSortFilterProxyModel::roleNames();
    names.insert(m_groupRole, "group");
    return names;
}

void MemberListModel::updateCounts()
{
    int online = 0;
    int total = 0;
    if (auto *users = qobject_cast<RecordListModel *>(sourceModel())) {
        for (const QJsonObject &user : users->records()) {
            ++total;
            online += isPresent(user) ? 1 : 0;
        }
    }
    int shownOnline = 0;
    for (int row = 0; row < rowCount(); ++row)
        shownOnline += isPresent(recordAt(mapToSource(index(row, 0)).row())) ? 1 : 0;
    const int shownOffline = rowCount() - shownOnline;
    if (online == m_onlineCount && total == m_totalCount && shownOnline == m_shownOnline &&
        shownOffline == m_shownOffline)
        return;
    m_onlineCount = online;
    m_totalCount = total;
    m_shownOnline = shownOnline;
    m_shownOffline = shownOffline;
    emit countsChanged();
}
