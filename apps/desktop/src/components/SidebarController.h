#pragma once

#include "ChannelList.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class Services;

// The rows of the sidebar's channel list: category headers and channel rows. Roles: kind
// ("category" or "channel"), key, category, channel, collapsed.
class ChannelRowsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Announces the change from the rows shown to `rows`: rows that stay in place are kept.
    void show(const QList<channellist::Row> &rows);

signals:
    void countChanged();

private:
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, CategoryRole, ChannelRole, CollapsedRole };
    static QString keyOf(const channellist::Row &row);
    QList<channellist::Row> m_rows;
};

// The sidebar's rules: the channel list with its search and collapsed categories, the own status
// change, the sign-out, and which of the dialogs it hosts are open.
class SidebarController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(ChannelRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(bool noMatch READ noMatch NOTIFY listChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY listChanged)
    // The categories in sidebar order, for the channel-creation dialog.
    Q_PROPERTY(QVariantList categories READ categories NOTIFY categoriesChanged)
    // Staff see the "+" of categories and "Criar o primeiro".
    Q_PROPERTY(bool mayManageChannels READ mayManageChannels NOTIFY userChanged)
    Q_PROPERTY(bool mayAdminister READ mayAdminister NOTIFY userChanged)
    // The own status as the picker shows it ("offline" when none).
    Q_PROPERTY(QString status READ status NOTIFY userChanged)
    Q_PROPERTY(bool presenceBusy READ presenceBusy NOTIFY presenceChanged)
    Q_PROPERTY(QString presenceError READ presenceError NOTIFY presenceChanged)
    // The line under the picker: busy, "dnd" and "offline" each have one.
    Q_PROPERTY(QString presenceHint READ presenceHint NOTIFY presenceChanged)
    Q_PROPERTY(bool settingsOpen READ settingsOpen WRITE setSettingsOpen NOTIFY dialogsChanged)
    Q_PROPERTY(bool createChannelOpen READ createChannelOpen WRITE setCreateChannelOpen NOTIFY
                       dialogsChanged)
    // The own-profile button's rectangle in the window while the own profile card is open.
    Q_PROPERTY(QVariant ownProfileAnchor READ ownProfileAnchor WRITE setOwnProfileAnchor NOTIFY
                       dialogsChanged)
public:
    explicit SidebarController(QObject *parent = nullptr);
    ~SidebarController() override;

    void setServices(Services *services);
    void classBegin() override {}
    void componentComplete() override;

    ChannelRowsModel *rows() { return &m_rows; }
    QString search() const { return m_search; }
    void setSearch(const QString &search);
    bool noMatch() const { return m_noMatch; }
    bool empty() const { return m_empty; }
    QVariantList categories() const;
    bool mayManageChannels() const;
    bool mayAdminister() const;
    QString status() const;
    bool presenceBusy() const { return m_presenceBusy; }
    QString presenceError() const { return m_presenceError; }
    QString presenceHint() const;
    bool settingsOpen() const { return m_settingsOpen; }
    void setSettingsOpen(bool open);
    bool createChannelOpen() const { return m_createChannelOpen; }
    void setCreateChannelOpen(bool open);
    QVariant ownProfileAnchor() const { return m_ownProfileAnchor; }
    void setOwnProfileAnchor(const QVariant &anchor);

    Q_INVOKABLE void toggleCategory(const QString &categoryId);
    // Selecting a channel: it becomes current, the route follows (a new history entry).
    Q_INVOKABLE void selectChannel(const QString &channelId);
    // The voice dock's open-room: the channel of the call, if there is one.
    Q_INVOKABLE void openVoiceRoom();
    Q_INVOKABLE void changeStatus(const QString &status);
    Q_INVOKABLE void signOut();

    QCoro::Task<> changeStatusAsync(QString status);
    QCoro::Task<> signOutAsync();

signals:
    void searchChanged();
    void listChanged();
    void categoriesChanged();
    void userChanged();
    void presenceChanged();
    void dialogsChanged();
    // After a selection: the chat screen closes its drawer.
    void channelSelected();

private:
    void rebuild();

    QPointer<Services> m_services;
    ChannelRowsModel m_rows;
    QString m_search;
    QSet<QString> m_collapsed;
    bool m_noMatch = false;
    bool m_empty = false;
    QList<QJsonObject> m_builtChannels;
    QList<QJsonObject> m_builtCategories;
    // The search or the collapsed set changed since the rows were built.
    bool m_dirty = false;
    bool m_presenceBusy = false;
    QString m_presenceError;
    bool m_settingsOpen = false;
    bool m_createChannelOpen = false;
    QVariant m_ownProfileAnchor;
};
