#pragma once

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

class RecordListModel;
class Services;

// The members panel's list: the community's people in the server's order, those present first,
// narrowed by the search. Each row is a person: when a person changes section or order their
// row moves (it is never handed to somebody else), so a row's menu, dialogs and card stay with
// the person. Roles: those of the user list plus "group" ("online" or "offline"), by which the
// panel draws its two sections; counts for the header (over everybody) and the sections (over
// the shown).
class MemberListModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(int onlineCount READ onlineCount NOTIFY countsChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY countsChanged)
    Q_PROPERTY(int shownOnline READ shownOnline NOTIFY countsChanged)
    Q_PROPERTY(int shownOffline READ shownOffline NOTIFY countsChanged)
public:
    explicit MemberListModel(QObject *parent = nullptr);

    void setServices(Services *services);
    // The people listed, set once (the chat store's user list).
    void setUsers(RecordListModel *users);
    void classBegin() override {}
    void componentComplete() override;

    QString search() const { return m_search; }
    void setSearch(const QString &search);
    int onlineCount() const { return m_onlineCount; }
    int totalCount() const { return m_totalCount; }
    int shownOnline() const { return m_shownOnline; }
    int shownOffline() const { return int(m_rows.size()) - m_shownOnline; }

    // Whether `user` is listed for `search` (as typed: lower-cased, not trimmed).
    static bool matches(const QJsonObject &user, const QString &search);
    // Present: the status resolves to anything but "offline".
    static bool isPresent(const QJsonObject &user);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void searchChanged();
    void countsChanged();

private:
    struct Row
    {
        QString id;
        QJsonObject user;
        bool present = false;
    };

    // Brings the rows to what the user list and the search give now, by row removals,
    // insertions, moves and changes.
    void sync();
    int indexOf(const QString &id, int from) const;

    QPointer<Services> m_services;
    QPointer<RecordListModel> m_users;
    QHash<int, QByteArray> m_roleNames;
    int m_recordRole = -1;
    int m_groupRole = 0;
    QString m_search;
    QList<Row> m_rows;
    int m_onlineCount = 0;
    int m_totalCount = 0;
    int m_shownOnline = 0;
};
