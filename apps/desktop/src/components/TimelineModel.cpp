/*
 * Adds one computed role to the rows of a source model and otherwise passes them through.
 * setSourceModel() picks the number of that role from the source's role names and listens to the
 * source; data() then answers the role by comparing a row's record with the one above it. As the
 * answer depends on two rows, a change in one row can alter the next, and announceGrouping()
 * reports that to the views.
 */
#include "TimelineModel.h"

#include "stores/RecordListModel.h"

#include <QDateTime>

namespace {
qint64 timeOf(const QJsonObject &message)
{
    // A missing or unreadable time gives -1, which groupedWith() takes as "no time" and refuses to
    // group.
    const QDateTime at = QDateTime::fromString(message.value(QLatin1String("createdAt")).toString(),
                                               Qt::ISODateWithMs);
    return at.isValid() ? at.toMSecsSinceEpoch() : -1;
}
} // namespace

TimelineModel::TimelineModel(QObject *parent) : QIdentityProxyModel(parent) {}

bool TimelineModel::groupedWith(const QJsonObject &previous, const QJsonObject &message)
{
    if (previous.isEmpty())
        return false;
    const QJsonValue author = message.value(QLatin1String("authorId"));
    // Two messages that both lack an author are not a run, hence the string test before the
    // comparison.
    if (!author.isString() || author != previous.value(QLatin1String("authorId")))
        return false;
    const qint64 before = timeOf(previous);
    const qint64 at = timeOf(message);
    if (before < 0 || at < 0)
        return false;
    // 299999 ms apart still groups, 300000 ms does not; a negative difference passes as well.
    return at - before < kGroupWindowMs;
}

void TimelineModel::setSourceModel(QAbstractItemModel *source)
{
    // Must come before the base call: afterwards sourceModel() is the new source, and this would
    // cut the connections the base class has just made.
    if (sourceModel())
        sourceModel()->disconnect(this);
    QIdentityProxyModel::setSourceModel(source);
    m_groupingRoles.clear();
    m_recordRole = -1;
    const QHash<int, QByteArray> names = source ? source->roleNames() : QHash<int, QByteArray>();
    int highest = Qt::UserRole;
    for (auto it = names.begin(); it != names.end(); ++it) {
        highest = std::max(highest, it.key());
        if (it.value() == "authorId" || it.value() == "createdAt")
            m_groupingRoles << it.key();
        if (it.value() == "record")
            m_recordRole = it.key();
    }
    // One above the highest source role, so it cannot collide: roles 257 to 260 give 261, and a
    // source without user roles gives 257.
    m_groupedRole = highest + 1;
    if (!source)
        return;
    // A new or removed row changes the grouping of the row after it; an edit of the fields
    // grouping reads changes that of the next row.
    connect(source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int, int last) { announceGrouping(last + 1, last + 1); });
    // Once rows 2 to 4 are gone, the old row 5 is row 2, so `first` is the row to announce.
    connect(source, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int) { announceGrouping(first, first); });
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                // In Qt an empty role list means that anything may have changed.
                bool affects = roles.isEmpty();
                for (int role : roles)
                    affects = affects || m_groupingRoles.contains(role);
                if (affects)
                    announceGrouping(from.row(), to.row() + 1);
            });
}

void TimelineModel::announceGrouping(int first, int last)
{
    // The last row has no follower: with 10 rows, a change in row 9 alone after an append asks for
    // row 10, is clamped to 9 and ends in the return below.
    last = std::min(last, rowCount() - 1);
    if (first < 0 || first > last)
        return;
    emit dataChanged(index(first, 0), index(last, 0), {m_groupedRole});
}

QJsonObject TimelineModel::recordAt(int row) const
{
    // With another kind of source the record is empty, so no row counts as grouped.
    if (auto *records = qobject_cast<RecordListModel *>(sourceModel()))
        return records->get(row);
    return {};
}

QVariant TimelineModel::data(const QModelIndex &index, int role) const
{
    if (role != m_groupedRole || !index.isValid())
        return QIdentityProxyModel::data(index, role);
    const int row = index.row();
    return row > 0 && groupedWith(recordAt(row - 1), recordAt(row));
}

QHash<int, QByteArray> TimelineModel::roleNames() const
{
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    names.insert(m_groupedRole, QByteArrayLiteral("grouped"));
    return names;
}
