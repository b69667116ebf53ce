#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

class Services;
struct ApiResult;

// What the sign-in and registration forms share: the busy flag, the error box, the field rule
// that stopped the last submit, and the hand-over to the session on success. Subclasses hold
// their fields, state their rules and make the request.
class AuthForm : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // The field whose rule failed ("" when none) and the hint shown beside it.
    Q_PROPERTY(QString invalidField READ invalidField NOTIFY invalidFieldChanged)
    Q_PROPERTY(QString fieldHint READ fieldHint NOTIFY invalidFieldChanged)
    QML_ANONYMOUS
public:
    explicit AuthForm(QObject *parent = nullptr);
    ~AuthForm() override;

    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    QString invalidField() const { return m_invalidField; }
    QString fieldHint() const { return m_fieldHint; }

    // Collaborators for use outside QML (tests); QML-created forms find them through the engine.
    void setServices(Services *services);
    Services *services() const;

    // Checks the field rules in field order and, when they hold, sends the form. Returns whether
    // the user ended up signed in.
    QCoro::Task<bool> submitAsync();
    // The form's button and Enter in any field.
    Q_INVOKABLE void submit();

    void classBegin() override {}
    void componentComplete() override;

    // Hints beside a field whose rule failed.
    static QString requiredHint();
    static QString emailHint();
    static bool isWellFormedEmail(const QString &text);

signals:
    void busyChanged();
    void errorChanged();
    void invalidFieldChanged();
    // A field rule failed: the view moves focus to `field`.
    void fieldRejected(const QString &field);

protected:
    struct Rejection
    {
        QString field;
        QString hint;
    };
    // The first field rule that fails, in field order, if any.
    virtual std::optional<Rejection> validate() const = 0;
    virtual QCoro::Task<ApiResult> send() = 0;
    virtual QString fallbackError() const = 0;

    // Called when the user edits `field`: its hint no longer applies.
    void fieldEdited(const QString &field);

private:
    void setBusy(bool busy);
    void setError(const QString &error);
    void setInvalid(const QString &field, const QString &hint);

    QPointer<Services> m_services;
    bool m_busy = false;
    QString m_error;
    QString m_invalidField;
    QString m_fieldHint;
};
