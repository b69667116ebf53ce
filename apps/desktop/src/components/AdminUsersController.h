#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include "realtime/RealtimeClient.h"

class Services;
class RecordListModel;

// The rules of the user administration dialog: who may see it, the account list with its search
// and live role and status changes, the person shown in the detail pane, and the two confirmed
// changes (role, access). A list load takes a generation; a reply of a superseded load is
// dropped, and its events stop being followed.
class AdminUsersController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Only an administrator sees more than the refusal.
    Q_PROPERTY(bool allowed READ allowed NOTIFY stateChanged)
    Q_PROPERTY(QString initialUserId READ initialUserId WRITE setInitialUserId NOTIFY stateChanged)
    // The matching users: id, name, line, avatar, status.
    Q_PROPERTY(RecordListModel *rows READ rows CONSTANT)
    Q_PROPERTY(int userCount READ userCount NOTIFY stateChanged)
    Q_PROPERTY(QString memberChip READ memberChip NOTIFY stateChanged)
    Q_PROPERTY(QString adminChip READ adminChip NOTIFY stateChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY stateChanged)
    Q_PROPERTY(QString feedback READ feedback NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString actionError READ actionError NOTIFY stateChanged)
    Q_PROPERTY(QVariantList roleOptions READ roleOptions CONSTANT)

    // The detail pane; `hasSelection` is false when the selected id is not in the list.
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY stateChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap selectedUser READ selectedUser NOTIFY stateChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY stateChanged)
    Q_PROPERTY(QString selectedRole READ selectedRole NOTIFY stateChanged)
    Q_PROPERTY(QString memberSince READ memberSince NOTIFY stateChanged)
    Q_PROPERTY(bool selectedBlocked READ selectedBlocked NOTIFY stateChanged)
    Q_PROPERTY(bool selectedIsSelf READ selectedIsSelf NOTIFY stateChanged)
    Q_PROPERTY(bool blockOffered READ blockOffered NOTIFY stateChanged)
    Q_PROPERTY(QString blockButtonLabel READ blockButtonLabel NOTIFY stateChanged)
    Q_PROPERTY(bool roleMenuDisabled READ roleMenuDisabled NOTIFY stateChanged)
    Q_PROPERTY(QString roleHint READ roleHint NOTIFY stateChanged)

    // The role change waiting for its confirmation.
    Q_PROPERTY(bool roleConfirmOpen READ roleConfirmOpen NOTIFY stateChanged)
    Q_PROPERTY(QString roleConfirmDescription READ roleConfirmDescription NOTIFY stateChanged)
    // The access change waiting for its confirmation.
    Q_PROPERTY(bool blockConfirmOpen READ blockConfirmOpen NOTIFY stateChanged)
    Q_PROPERTY(QString blockConfirmTitle READ blockConfirmTitle NOTIFY stateChanged)
    Q_PROPERTY(QString blockConfirmDescription READ blockConfirmDescription NOTIFY stateChanged)
    Q_PROPERTY(QString blockConfirmAction READ blockConfirmAction NOTIFY stateChanged)
public:
    explicit AdminUsersController(QObject *parent = nullptr);
    ~AdminUsersController() override;

    void setServices(Services *services);
    void classBegin() override {}
    void componentComplete() override;

    bool allowed() const;
    QString initialUserId() const { return m_initialUserId; }
    void setInitialUserId(const QString &id);
    RecordListModel *rows() const { return m_rows; }
    const QList<QJsonObject> &users() const { return m_users; }
    int userCount() const { return int(m_users.size()); }
    QString memberChip() const;
    QString adminChip() const;
    QString search() const { return m_search; }
    void setSearch(const QString &search);
    bool loading() const { return m_loading; }
    QString loadError() const { return m_loadError; }
    QString feedback() const { return m_feedback; }
    bool busy() const { return m_busy; }
    QString actionError() const { return m_actionError; }
    static QVariantList roleOptions();

    QString selectedId() const { return m_selectedId; }
    bool hasSelection() const { return !selected().isEmpty(); }
    QVariantMap selectedUser() const { return selected().toVariantMap(); }
    QString selectedName() const;
    QString selectedRole() const;
    QString memberSince() const;
    bool selectedBlocked() const;
    bool selectedIsSelf() const;
    bool blockOffered() const;
    QString blockButtonLabel() const;
    bool roleMenuDisabled() const { return selectedIsSelf() || m_busy; }
    QString roleHint() const;

    bool roleConfirmOpen() const;
    QString roleConfirmDescription() const;
    bool blockConfirmOpen() const { return !m_blockTarget.isEmpty(); }
    QString blockConfirmTitle() const;
    QString blockConfirmDescription() const;
    QString blockConfirmAction() const;

    // Loads the list when the signed-in user may see it.
    Q_INVOKABLE void open();
    // The dialog goes away: no more events, no late replies, no pending choice.
    Q_INVOKABLE void close();
    // "Tentar novamente", and after every access change.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void select(const QString &userId);
    // The role select menu of the detail pane.
    Q_INVOKABLE void chooseRole(const QString &role);
    Q_INVOKABLE void cancelRoleChange();
    Q_INVOKABLE void confirmRoleChange();
    // The access button of the detail pane.
    Q_INVOKABLE void requestBlock();
    Q_INVOKABLE void cancelBlock();
    Q_INVOKABLE void confirmBlock();

    QCoro::Task<> load();
    QCoro::Task<> saveRole();
    QCoro::Task<> changeAccess();

    // "dd/mm/yyyy" of a server time in the local zone; empty when it is not a time.
    static QString shortDate(const QJsonValue &time);

signals:
    void stateChanged();

private:
    QJsonObject self() const;
    QJsonObject selected() const;
    QJsonObject userById(const QString &id) const;
    void follow();
    void stopFollowing();
    void onEvent(const QString &type, const QJsonObject &payload);
    void replaceUser(const QJsonObject &user);
    void refreshRows();

    QPointer<Services> m_services;
    RecordListModel *m_rows = nullptr;
    QList<QJsonObject> m_users;
    QString m_initialUserId;
    QString m_search;
    QString m_selectedId;
    bool m_loading = true;
    QString m_loadError;
    QString m_feedback;
    bool m_busy = false;
    QString m_actionError;
    // The pending role change: the person and the chosen role.
    QString m_pendingUserId;
    QString m_pendingRole;
    QJsonObject m_blockTarget;
    quint64 m_generation = 0;
    bool m_closed = false;
    QList<ListenerRemover> m_listeners;
};
