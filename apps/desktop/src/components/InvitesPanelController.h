#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class Services;
class Clipboard;
class RecordListModel;

// The private invite codes: their list, the form that makes a new one (checked here before
// anything is sent), the fresh code held until it is hidden or the panel goes away, and
// revoking through the confirmation.
class InvitesPanelController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // id, label, line, revoked.
    Q_PROPERTY(RecordListModel *invites READ invites CONSTANT)
    Q_PROPERTY(int inviteCount READ inviteCount NOTIFY stateChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY stateChanged)
    Q_PROPERTY(QString uses READ uses WRITE setUses NOTIFY stateChanged)
    Q_PROPERTY(QString days READ days WRITE setDays NOTIFY stateChanged)
    // The hint of the first invalid field after a send was tried; the others are empty.
    Q_PROPERTY(QString labelHint READ labelHint NOTIFY stateChanged)
    Q_PROPERTY(QString usesHint READ usesHint NOTIFY stateChanged)
    Q_PROPERTY(QString daysHint READ daysHint NOTIFY stateChanged)
    Q_PROPERTY(QString newCode READ newCode NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString createLabel READ createLabel NOTIFY stateChanged)
    Q_PROPERTY(int labelLimit READ labelLimit CONSTANT)
    Q_PROPERTY(bool revokeOpen READ revokeOpen NOTIFY stateChanged)
    Q_PROPERTY(QString revokeDescription READ revokeDescription NOTIFY stateChanged)
public:
    static constexpr int kLabelLimit = 60;
    static constexpr int kUsesMax = 20;
    static constexpr int kDaysMax = 30;

    explicit InvitesPanelController(QObject *parent = nullptr);

    void setServices(Services *services);
    void classBegin() override {}
    void componentComplete() override;

    RecordListModel *invites() const { return m_invites; }
    int inviteCount() const;
    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QString uses() const { return m_uses; }
    void setUses(const QString &uses);
    QString days() const { return m_days; }
    void setDays(const QString &days);
    QString labelHint() const { return m_hintField == Field::Label ? m_hint : QString(); }
    QString usesHint() const { return m_hintField == Field::Uses ? m_hint : QString(); }
    QString daysHint() const { return m_hintField == Field::Days ? m_hint : QString(); }
    QString newCode() const { return m_newCode; }
    QString error() const { return m_error; }
    bool busy() const { return m_busy; }
    QString createLabel() const;
    int labelLimit() const { return kLabelLimit; }
    bool revokeOpen() const { return !m_revokeTarget.isEmpty(); }
    QString revokeDescription() const;

    Q_INVOKABLE void load();
    // "Gerar convite": sent only when every field is valid.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void copyCode();
    Q_INVOKABLE void hideCode();
    Q_INVOKABLE void requestRevoke(const QString &inviteId);
    Q_INVOKABLE void cancelRevoke();
    Q_INVOKABLE void confirmRevoke();

    QCoro::Task<> fetch();
    QCoro::Task<> create();
    QCoro::Task<> revoke();

    // A whole number written in `text` from 1 to `max`, else 0.
    static int wholeNumber(const QString &text, int max);

signals:
    void stateChanged();

private:
    enum class Field { None, Label, Uses, Days };
    void clearHint();

    QPointer<Services> m_services;
    Clipboard *m_clipboard = nullptr;
    RecordListModel *m_invites = nullptr;
    QString m_label;
    QString m_uses = QStringLiteral("1");
    QString m_days = QStringLiteral("7");
    Field m_hintField = Field::None;
    QString m_hint;
    QString m_newCode;
    QString m_error;
    bool m_busy = false;
    QJsonObject m_revokeTarget;
    quint64 m_generation = 0;
};
