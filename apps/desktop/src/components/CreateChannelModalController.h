#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class Services;

// The channel-creation dialog's rules: the chosen type, name and category, the one request in
// flight and its error. Closing the dialog does not cancel a creation that runs.
class CreateChannelModalController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY inputChanged)
    // "text", "voice" or "video".
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY inputChanged)
    // Empty for none.
    Q_PROPERTY(QString categoryId READ categoryId WRITE setCategoryId NOTIFY inputChanged)
    // The categories in sidebar order, as the server sent them.
    Q_PROPERTY(QVariant categories READ categoriesValue WRITE setCategories NOTIFY
                   categoriesChanged)
    // The select menu's options: "Sem categoria", then one per category.
    Q_PROPERTY(QVariantList categoryOptions READ categoryOptions NOTIFY categoriesChanged)
    // The type cards: value, icon, label.
    Q_PROPERTY(QVariantList typeOptions READ typeOptions CONSTANT)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY inputChanged)
    Q_PROPERTY(int nameLimit READ nameLimit CONSTANT)
    Q_PROPERTY(bool creating READ creating NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(QString submitLabel READ submitLabel NOTIFY stateChanged)
public:
    explicit CreateChannelModalController(QObject *parent = nullptr);

    void setServices(Services *services);
    void classBegin() override {}
    void componentComplete() override;

    QString name() const { return m_name; }
    void setName(const QString &name);
    QString type() const { return m_type; }
    void setType(const QString &type);
    QString categoryId() const { return m_categoryId; }
    void setCategoryId(const QString &categoryId);
    QVariant categoriesValue() const;
    void setCategories(const QVariant &categories);
    QVariantList categoryOptions() const;
    static QVariantList typeOptions();
    QString placeholder() const;
    static int nameLimit() { return 50; }
    bool creating() const { return m_creating; }
    QString error() const { return m_error; }
    bool canSubmit() const;
    QString submitLabel() const;

    // "Criar canal" and Enter in the name field; nothing while the button is disabled.
    Q_INVOKABLE void submit();
    QCoro::Task<> submitAsync();

signals:
    void inputChanged();
    void categoriesChanged();
    void stateChanged();
    // The channel exists: the opener reloads, then the dialog asks to close.
    void created();
    void closeRequested();

private:
    QPointer<Services> m_services;
    QString m_name;
    QString m_type = QStringLiteral("text");
    QString m_categoryId;
    QList<QJsonObject> m_categories;
    bool m_creating = false;
    QString m_error;
};
