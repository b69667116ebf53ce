#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

class RecordListModel;
class Services;

// The members panel's list: the community's people in the server's order, those present first,
// narrowed by the search. Adds the role "group" ("online" or "offline") by which the panel draws
// its two sections, and counts for the header (over everybody) and the sections (over the shown).
class MemberListModel : public QSortFilterProxyModel, public QQmlParserStatus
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
    int shownOffline() const { return m_shownOffline; }

    // Whether `user` is listed for `search` (as typed: lower-cased, not trimmed).
    static bool matches(const QJsonObject &user, const QString &search);
    // Present: the status resolves to anything but "offline".
    static bool isPresent(const QJsonObject &user);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void searchChanged();
    void countsChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QJsonObject recordAt(int sourceRow) const;
    void updateCounts();

    QPointer<Services> m_services;
    QString m_search;
    int m_recordRole = -1;
    int m_groupRole = 0;
    int m_onlineCount = 0;
    int m_totalCount = 0;
    int m_shownOnline = 0;
    int m_shownOffline = 0;
};
