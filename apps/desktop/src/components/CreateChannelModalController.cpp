/*
 * Collects a new channel's name, type and category and sends them as one request at a time. The
 * setters trim or reject input and signal real changes; inputChanged covers the fields,
 * stateChanged what depends on the request or on whether sending is possible. submitAsync() holds
 * m_creating from before the request until its answer, which closes canSubmit() meanwhile. On
 * success it clears the name and announces the channel before asking to close; on failure it keeps
 * the input and sets the error.
 */
#include "CreateChannelModalController.h"

#include "Notices.h"
#include "Services.h"
#include "api/ApiClient.h"
#include "api/Records.h"

#include <QQmlEngine>

namespace {
const QString kCreateFailed = QStringLiteral("Não foi possível criar o canal.");

QVariantMap option(const QString &value, const QString &label, const QString &icon = {})
{
    QVariantMap entry{{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
    // The key is left out altogether when there is no icon, as with the category options.
    if (!icon.isEmpty())
        entry.insert(QStringLiteral("icon"), icon);
    return entry;
}
} // namespace

CreateChannelModalController::CreateChannelModalController(QObject *parent) : QObject(parent) {}

void CreateChannelModalController::componentComplete()
{
    if (!m_services) {
        if (QQmlEngine *engine = qmlEngine(this))
            setServices(Services::of(engine));
    }
}

void CreateChannelModalController::setServices(Services *services)
{
    m_services = services;
}

void CreateChannelModalController::setName(const QString &text)
{
    // The field's own limit, also for text that did not come through the field.
    const QString name = text.left(nameLimit());
    // Compared after the cut: adding a 51st character to a 50-character name gives the same name,
    // and nothing is signalled.
    if (name == m_name)
        return;
    m_name = name;
    emit inputChanged();
    // canSubmit notifies through stateChanged and depends on the name, so both signals are needed
    // here.
    emit stateChanged();
}

void CreateChannelModalController::setType(const QString &type)
{
    if (type == m_type)
        return;
    bool known = false;
    for (const QVariant &entry : typeOptions())
        known = known || entry.toMap().value(QStringLiteral("value")).toString() == type;
    // An unknown type is ignored and the previous choice stays, so the request carries one of the
    // values offered by typeOptions().
    if (!known)
        return;
    m_type = type;
    emit inputChanged();
}

void CreateChannelModalController::setCategoryId(const QString &categoryId)
{
    if (categoryId == m_categoryId)
        return;
    m_categoryId = categoryId;
    emit inputChanged();
}

QVariant CreateChannelModalController::categoriesValue() const
{
    QVariantList list;
    for (const QJsonObject &category : m_categories)
        list.append(category.toVariantMap());
    return list;
}

void CreateChannelModalController::setCategories(const QVariant &categories)
{
    // A list of records (QML array, QVariantList or JSON array); anything else is no category.
    QList<QJsonObject> list;
    const QVariant value = categories.canConvert<QVariantList>() ? categories : QVariant();
    for (const QVariant &entry : value.toList()) {
        const QJsonObject category = QJsonObject::fromVariantMap(entry.toMap());
        // Entries without an id are skipped: an empty value already stands for "Sem categoria" in
        // the options.
        if (!records::field(category, "id").isEmpty())
            list.append(category);
    }
    if (list == m_categories)
        return;
    m_categories = list;
    emit categoriesChanged();
}

QVariantList CreateChannelModalController::categoryOptions() const
{
    QVariantList options{option(QString(), QStringLiteral("Sem categoria"))};
    for (const QJsonObject &category : m_categories)
        options.append(option(records::field(category, "id"), records::field(category, "name")));
    return options;
}

QVariantList CreateChannelModalController::typeOptions()
{
    return {option(QStringLiteral("text"), QStringLiteral("Texto"), QStringLiteral("hash")),
            option(QStringLiteral("voice"), QStringLiteral("Voz"), QStringLiteral("volume")),
            option(QStringLiteral("video"), QStringLiteral("Vídeo"), QStringLiteral("video"))};
}

QString CreateChannelModalController::placeholder() const
{
    return m_type == QLatin1String("text") ? QStringLiteral("novo-canal")
                                           : QStringLiteral("Sala nova");
}

bool CreateChannelModalController::canSubmit() const
{
    // A name of nothing but spaces trims to empty and cannot be sent.
    return !m_creating && !m_name.trimmed().isEmpty();
}

QString CreateChannelModalController::submitLabel() const
{
    return m_creating ? QStringLiteral("Criando…") : QStringLiteral("Criar canal");
}

void CreateChannelModalController::submit()
{
    // The task is not awaited; its outcome reaches the dialog through the properties and signals.
    submitAsync();
}

QCoro::Task<> CreateChannelModalController::submitAsync()
{
    // Checked here too, since Enter can arrive while the button is disabled. A second call during
    // a request finds m_creating set and ends.
    if (!m_services || !canSubmit())
        co_return;
    // The dialog can be destroyed while the request runs, so after the wait members are used just
    // if this pointer still holds.
    QPointer<CreateChannelModalController> self(this);
    QPointer<Services> services = m_services;
    m_creating = true;
    m_error.clear();
    emit stateChanged();

    const ApiResult result =
        co_await services->api().createChannel(m_name.trimmed(), m_type, m_categoryId);
    if (!self) {
        // Closed while the request ran: the opener's reload went with the dialog, so the
        // channel list is refreshed through the window-wide notice instead.
        if (result.ok && services)
            services->notices().raiseChannelsRefresh();
        co_return;
    }
    m_creating = false;
    if (result.ok) {
        m_name.clear();
        emit inputChanged();
        emit stateChanged();
        emit created();
        // A handler of created() may destroy the dialog, so the pointer is checked again before
        // the last signal.
        if (self)
            emit closeRequested();
        co_return;
    }
    // The server's own message comes first, with the general text when it sent none. The name is
    // kept, so the user can submit again.
    m_error = result.error.isEmpty() ? kCreateFailed : result.error;
    emit stateChanged();
}
