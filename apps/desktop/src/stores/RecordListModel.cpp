/*
 * Keeps an ordered list of JSON objects and serves it to Qt views through roles numbered in the
 * order of the field list. Reads turn a role back into a field by its distance from Qt::UserRole +
 * 1. Edits that add or remove rows happen between Qt's begin and end calls, so attached views stay
 * in step, and countChanged follows when the list is consistent again. setRecords() compares keys
 * from both ends to see whether one insertion or one removal describes the new list.
 */
#include "RecordListModel.h"

#include <QJsonValue>

RecordListModel::RecordListModel(QStringList fields, QStringList keyFields, QObject *parent)
    : QAbstractListModel(parent), m_fields(std::move(fields)), m_keyFields(std::move(keyFields))
{
    // Field i gets role Qt::UserRole + 1 + i, which data() and roleOf() compute again. With two
    // fields, "record" becomes Qt::UserRole + 3.
    int role = Qt::UserRole + 1;
    for (const QString &field : std::as_const(m_fields))
        m_roleNames.insert(role++, field.toUtf8());
    m_recordRole = role;
    m_roleNames.insert(m_recordRole, QByteArrayLiteral("record"));
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    // Keeps foreign, stale or out-of-range indexes away from at(), which requires a valid row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QJsonObject &record = m_records.at(index.row());
    if (role == m_recordRole)
        return record.toVariantMap();
    const int field = role - (Qt::UserRole + 1);
    if (field < 0 || field >= m_fields.size())
        return {};
    return record.value(m_fields.at(field)).toVariant();
}

QHash<int, QByteArray> RecordListModel::roleNames() const
{
    return m_roleNames;
}

QJsonObject RecordListModel::get(int row) const
{
    return row >= 0 && row < m_records.size() ? m_records.at(row) : QJsonObject();
}

int RecordListModel::roleOf(const QString &field) const
{
    const qsizetype i = m_fields.indexOf(field);
    return i < 0 ? -1 : int(Qt::UserRole + 1 + i);
}

// Key fields have to hold JSON strings: toString() gives an empty string for other types, so such
// records would look alike. The separator keeps ("ab", "c") distinct from ("a", "bc").
QString RecordListModel::keyOf(const QJsonObject &record) const
{
    if (m_keyFields.size() == 1)
        return record.value(m_keyFields.first()).toString();
    QString key;
    for (const QString &field : m_keyFields) {
        key += record.value(field).toString();
        key += QChar(0x1f); // cannot occur in an id
    }
    return key;
}

QList<int> RecordListModel::rolesFor(const QStringList &changedFields) const
{
    // An empty role list tells dataChanged that every role may have changed.
    if (changedFields.isEmpty())
        return {};
    // The whole object differs as soon as one field does, so its role is always included. Names
    // that are not roles are skipped.
    QList<int> roles{m_recordRole};
    for (const QString &field : changedFields) {
        const int role = roleOf(field);
        if (role >= 0)
            roles.append(role);
    }
    return roles;
}

void RecordListModel::append(const QJsonObject &record)
{
    const int row = int(m_records.size());
    beginInsertRows({}, row, row);
    m_records.append(record);
    endInsertRows();
    emit countChanged();
}

void RecordListModel::insert(int row, const QJsonObject &record)
{
    // Out-of-range rows are clamped: -1 inserts at the front, a row past the end appends.
    row = qBound(0, row, int(m_records.size()));
    beginInsertRows({}, row, row);
    m_records.insert(row, record);
    endInsertRows();
    emit countChanged();
}

void RecordListModel::removeRows(int first, int last)
{
    // Both ends are inclusive, so 2 and 4 remove three rows.
    if (first < 0 || last < first || last >= m_records.size())
        return;
    beginRemoveRows({}, first, last);
    m_records.remove(first, last - first + 1);
    endRemoveRows();
    emit countChanged();
}

void RecordListModel::replace(int row, const QJsonObject &record, const QStringList &changedFields)
{
    if (row < 0 || row >= m_records.size())
        return;
    m_records[row] = record;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, rolesFor(changedFields));
}

void RecordListModel::setRecords(const QList<QJsonObject> &records)
{
    const qsizetype oldSize = m_records.size();
    const qsizetype newSize = records.size();

    // Rows whose key stays at the same place from the front, then from the back.
    qsizetype prefix = 0;
    while (prefix < oldSize && prefix < newSize &&
           keyOf(m_records.at(prefix)) == keyOf(records.at(prefix)))
        ++prefix;
    qsizetype suffix = 0;
    // Limited to what the prefix left over, so no row is counted twice. From A B C to A B X C,
    // prefix is 2 and suffix 1, leaving one new row at 2.
    while (suffix < oldSize - prefix && suffix < newSize - prefix &&
           keyOf(m_records.at(oldSize - 1 - suffix)) == keyOf(records.at(newSize - 1 - suffix)))
        ++suffix;
    const qsizetype oldMiddle = oldSize - prefix - suffix;
    const qsizetype newMiddle = newSize - prefix - suffix;

    // Rows were both dropped and added in the middle, which a single row signal pair cannot
    // express.
    if (oldMiddle > 0 && newMiddle > 0) {
        beginResetModel();
        m_records = records;
        endResetModel();
        if (oldSize != newSize)
            emit countChanged();
        return;
    }

    // Kept rows whose content changed, as runs of rows in the new list.
    QList<QPair<int, int>> changedRuns;
    auto compareKept = [&](qsizetype oldFirst, qsizetype newFirst, qsizetype n) {
        for (qsizetype i = 0; i < n; ++i) {
            if (m_records.at(oldFirst + i) == records.at(newFirst + i))
                continue;
            const int row = int(newFirst + i);
            // Adjacent rows share one signal: changed rows 2, 3 and 5 become the runs 2-3 and 5-5.
            if (!changedRuns.isEmpty() && changedRuns.last().second == row - 1)
                changedRuns.last().second = row;
            else
                changedRuns.append({row, row});
        }
    };
    // Has to run before m_records is overwritten, since it needs the old content.
    compareKept(0, 0, prefix);
    compareKept(oldSize - suffix, newSize - suffix, suffix);

    if (newMiddle > 0) {
        beginInsertRows({}, int(prefix), int(prefix + newMiddle - 1));
        m_records = records;
        endInsertRows();
        emit countChanged();
    } else if (oldMiddle > 0) {
        beginRemoveRows({}, int(prefix), int(prefix + oldMiddle - 1));
        m_records = records;
        endRemoveRows();
        emit countChanged();
    } else {
        m_records = records;
    }
    // Sent last because the runs hold row numbers of the new list.
    for (const auto &[first, last] : std::as_const(changedRuns))
        emit dataChanged(index(first), index(last));
}
