#pragma once

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QStringList>

// A list of server records as views see it: one row per record, one role per named field (the
// field's JSON value as a QVariant, null when absent) and the role "record" with the whole
// object. The store that owns it changes it only through the operations below, each of which
// emits the narrowest model signals that describe the change.
class RecordListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // `fields` become roles; `keyFields` identify a record (for example {"id"}, or
    // {"userId", "channelId"}) when a whole new list is compared with the shown one.
    RecordListModel(QStringList fields, QStringList keyFields, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_records.size()); }
    // The whole record at `row`; an empty object outside the list.
    Q_INVOKABLE QJsonObject get(int row) const;
    const QList<QJsonObject> &records() const { return m_records; }
    int roleOf(const QString &field) const;

    // Store-side changes.
    void append(const QJsonObject &record);
    void insert(int row, const QJsonObject &record);
    void removeRows(int first, int last);
    // Replaces the record at `row`; `changedFields` narrows the roles announced (all when empty).
    void replace(int row, const QJsonObject &record, const QStringList &changedFields = {});
    // Replaces the whole list. Records kept in place, appended, prepended or cut from either end
    // produce row signals; any other reordering resets the model.
    void setRecords(const QList<QJsonObject> &records);

signals:
    void countChanged();

private:
    QString keyOf(const QJsonObject &record) const;
    QList<int> rolesFor(const QStringList &changedFields) const;

    QStringList m_fields;
    QStringList m_keyFields;
    QHash<int, QByteArray> m_roleNames;
    int m_recordRole = 0;
    QList<QJsonObject> m_records;
};
