#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class Services;

// The channel settings dialog's rules: the general tab's name and topic, the permissions tab's
// records per role (edited in the dialog until saved), which controls are enabled, and the one
// save at a time with its status or error.
class ChannelSettingsModalController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariant channel READ channelValue WRITE setChannel NOTIFY channelChanged)
    Q_PROPERTY(QString title READ title NOTIFY channelChanged)
    // "general" or "permissions".
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY stateChanged)
    // The segmented control's options: "Geral", and "Permissões" for administrators.
    Q_PROPERTY(QVariantList tabOptions READ tabOptions NOTIFY roleChanged)
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY roleChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY inputChanged)
    Q_PROPERTY(QString topic READ topic WRITE setTopic NOTIFY inputChanged)
    Q_PROPERTY(int nameLimit READ nameLimit CONSTANT)
    Q_PROPERTY(int topicLimit READ topicLimit CONSTANT)
    // "member", "moderator" or "admin".
    Q_PROPERTY(QString selectedRole READ selectedRole WRITE setSelectedRole NOTIFY stateChanged)
    Q_PROPERTY(QVariantList roleOptions READ roleOptions CONSTANT)
    // The selected role's record exists.
    Q_PROPERTY(bool hasRecord READ hasRecord NOTIFY stateChanged)
    // The permissions that apply to the channel's type, in display order: key, label, hint.
    Q_PROPERTY(QVariantList permissions READ permissions NOTIFY channelChanged)
    // The selected role's record as edited in the dialog; empty when there is none.
    Q_PROPERTY(QVariantMap selectedRecord READ selectedRecord NOTIFY stateChanged)
    Q_PROPERTY(bool togglesEnabled READ togglesEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString note READ note NOTIFY channelChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    // "Tentar novamente" under the error.
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY stateChanged)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY stateChanged)
public:
    explicit ChannelSettingsModalController(QObject *parent = nullptr);

    void setServices(Services *services);
    void classBegin() override {}
    void componentComplete() override;

    QJsonObject channel() const { return m_channel; }
    QVariant channelValue() const { return m_channel.toVariantMap(); }
    void setChannel(const QVariant &channel);
    QString title() const;
    QString tab() const { return m_tab; }
    void setTab(const QString &tab);
    QVariantList tabOptions() const;
    bool isAdmin() const;
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString topic() const { return m_topic; }
    void setTopic(const QString &topic);
    static int nameLimit() { return 50; }
    static int topicLimit() { return 200; }
    QString selectedRole() const { return m_selectedRole; }
    void setSelectedRole(const QString &role);
    static QVariantList roleOptions();
    bool hasRecord() const;
    QVariantList permissions() const;
    QVariantMap selectedRecord() const;
    bool togglesEnabled() const;
    QString note() const;
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    QString error() const { return m_error; }
    QString status() const { return m_status; }
    bool canRetry() const;
    bool canSave() const;
    QString saveLabel() const;
    // The records as held in the dialog, unsaved edits included.
    QList<QJsonObject> records() const { return m_records; }

    // Turns one key of the selected role's record, in the dialog only.
    Q_INVOKABLE void setPermission(const QString &key, bool on);
    // "Tentar novamente": the records again.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void save();
    // Every close request of the user; ignored while saving.
    Q_INVOKABLE void requestClose();

    QCoro::Task<> loadRecords();
    QCoro::Task<> saveAsync();

signals:
    void channelChanged();
    void roleChanged();
    void inputChanged();
    void stateChanged();
    // A save went through: the opener refreshes the channel list.
    void changed();
    void closeRequested();

private:
    // The permissions tab is shown to an administrator: its records are (re)loaded.
    void loadIfShown();
    int recordIndex(const QString &role) const;
    void setError(const QString &error);

    QPointer<Services> m_services;
    QJsonObject m_channel;
    bool m_fieldsTaken = false;
    bool m_complete = false;
    QString m_role;
    QString m_tab = QStringLiteral("general");
    QString m_name;
    QString m_topic;
    QList<QJsonObject> m_records;
    QString m_selectedRole = QStringLiteral("member");
    bool m_loading = true;
    bool m_saving = false;
    QString m_error;
    QString m_status;
    // Raised by every load and by leaving the tab: an older answer is dropped.
    quint64 m_loadGeneration = 0;
};
