/*
 * Backs a channel row's menu and the list of people shown under a voice channel. Both controllers
 * obtain Services from the QML engine on completion unless setServices() supplied them first. In
 * the row, trigger() routes an action id to a signal, the clipboard, a settings tab or the delete
 * confirmation; deletion then runs as a coroutine that updates the voice, chat and notice state
 * before touching the row's own. The people list is derived again on each chat or voice change and
 * announced only when it differs.
 */
#include "ChannelActionsController.h"

#include "Notices.h"
#include "Services.h"
#include "api/ApiClient.h"
#include "api/Records.h"
#include "api/SessionStore.h"
#include "platform/Clipboard.h"
#include "stores/ChatStore.h"
#include "voice/VoiceStore.h"

#include <QJsonArray>
#include <QQmlEngine>

namespace {
const QString kDeleteFailed = QStringLiteral("Não foi possível excluir o canal.");

using records::field;

// Builds one menu entry; a caller that leaves out the last two arguments gets an ordinary entry
// without a separator.
QVariantMap entry(const char *id, const QString &label, const QString &icon,
                  bool separator = false, bool danger = false)
{
    return {{QStringLiteral("id"), QLatin1String(id)},
            {QStringLiteral("label"), label},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("separator"), separator},
            {QStringLiteral("danger"), danger}};
}
} // namespace

ChannelActionsController::ChannelActionsController(QObject *parent)
    : QObject(parent), m_clipboard(new Clipboard(this))
{
}

void ChannelActionsController::componentComplete()
{
    // Services set earlier win over the engine's. With neither, the controller stays usable, and
    // actions() works with an empty user.
    if (!m_services) {
        if (QQmlEngine *engine = qmlEngine(this))
            setServices(Services::of(engine));
    }
}

void ChannelActionsController::setServices(Services *services)
{
    if (m_services)
        m_services->disconnect(this);
    m_services = services;
    if (!services)
        return;
    // Only a change of the own role changes the entries offered.
    connect(&services->session(), &SessionStore::changed, this, [this] {
        const QString role =
            m_services->session().user().value(QLatin1String("role")).toString();
        // The session also reports changes that leave the role as it was; comparing with the
        // stored role keeps the menus from being rebuilt for those.
        if (role != m_role) {
            m_role = role;
            emit actionsChanged();
        }
    });
    m_role = services->session().user().value(QLatin1String("role")).toString();
    connect(&services->voice(), &VoiceStore::changed, this,
            &ChannelActionsController::inCallChanged);
    // Bindings read before the services arrived hold answers for no user and no call, so both are
    // announced once here.
    emit actionsChanged();
    emit inCallChanged();
}

void ChannelActionsController::setChannel(const QVariant &channel)
{
    const QJsonObject record = QJsonObject::fromVariantMap(channel.toMap());
    // The comparison is by content, so assigning an equal record again emits nothing. A real
    // change emits three signals because labels, entries and call state are all computed from
    // m_channel on reading.
    if (record == m_channel)
        return;
    m_channel = record;
    emit channelChanged();
    emit actionsChanged();
    emit inCallChanged();
}

QString ChannelActionsController::icon() const
{
    const QString type = field(m_channel, "type");
    if (type == QLatin1String("text"))
        return QStringLiteral("hash");
    if (type == QLatin1String("voice"))
        return QStringLiteral("volume");
    // Every type other than "text" and "voice" ends here, a missing one included.
    return QStringLiteral("video");
}

QString ChannelActionsController::menuLabel() const
{
    return QStringLiteral("Ações de ") + field(m_channel, "name");
}

QString ChannelActionsController::deleteTitle() const
{
    return QStringLiteral("Excluir #%1?").arg(field(m_channel, "name"));
}

QVariantList ChannelActionsController::actions() const
{
    const QJsonObject self = m_services ? m_services->session().user() : QJsonObject();
    const bool text = field(m_channel, "type") == QLatin1String("text");
    // These two entries are offered whatever the role; the role tests below only append, so the
    // display order is fixed by the order of the code.
    QVariantList list{
        entry("open", text ? QStringLiteral("Abrir conversa") : QStringLiteral("Abrir sala de voz"),
              icon()),
        entry("id", QStringLiteral("Copiar ID do canal"), QStringLiteral("copy")),
    };
    if (records::mayManageChannels(self))
        list << entry("edit", QStringLiteral("Editar canal"), QStringLiteral("edit"), true);
    if (records::mayAdminister(self))
        list << entry("permissions", QStringLiteral("Permissões do canal"),
                      QStringLiteral("shield"));
    // This is the same test as for "edit", made a second time so that "permissions" can stand
    // between the two entries.
    if (records::mayManageChannels(self))
        list << entry("delete", QStringLiteral("Excluir canal"), QStringLiteral("trash"), true,
                      true);
    return list;
}

bool ChannelActionsController::inCall() const
{
    if (!m_services)
        return false;
    const VoiceStore &voice = m_services->voice();
    // The empty test matters when neither side has an id: two empty strings would compare equal
    // and report a call in this channel.
    return voice.status() == QLatin1String("connected") && !voice.channelId().isEmpty()
        && voice.channelId() == field(m_channel, "id");
}

void ChannelActionsController::setSettingsTab(const QString &tab)
{
    if (tab == m_settingsTab)
        return;
    m_settingsTab = tab;
    emit stateChanged();
}

void ChannelActionsController::showError(const QString &message)
{
    m_error = message;
    emit stateChanged();
}

// Ids outside the five handled here are ignored. Nothing is deleted from this method: "delete"
// only opens the confirmation, and deleteChannel() does the work.
void ChannelActionsController::trigger(const QString &actionId)
{
    if (actionId == QLatin1String("open")) {
        emit selectRequested();
    } else if (actionId == QLatin1String("id")) {
        // copy() returns the failure text, so an empty string means that the id was copied.
        const QString failure = m_clipboard->copy(field(m_channel, "id"));
        if (failure.isEmpty()) {
            m_statusText = QStringLiteral("ID copiado.");
            m_error.clear();
        } else {
            m_error = failure;
        }
        emit stateChanged();
    } else if (actionId == QLatin1String("edit")) {
        setSettingsTab(QStringLiteral("general"));
    } else if (actionId == QLatin1String("permissions")) {
        setSettingsTab(QStringLiteral("permissions"));
    } else if (actionId == QLatin1String("delete")) {
        // An error left by an earlier action must not appear in a freshly opened confirmation.
        m_error.clear();
        m_confirmOpen = true;
        emit stateChanged();
    }
}

void ChannelActionsController::closeConfirm()
{
    // The confirmation stays open while the request runs, so that a failure can still be shown in
    // it.
    if (!m_confirmOpen || m_deleteBusy)
        return;
    m_confirmOpen = false;
    emit stateChanged();
}

void ChannelActionsController::deleteChannel()
{
    // The returned task is not kept: a QCoro task starts at once and runs on without its handle.
    deleteChannelAsync();
}

QCoro::Task<> ChannelActionsController::deleteChannelAsync()
{
    // The busy flag turns a second confirmation into a no-op while the first request is pending.
    if (!m_services || m_deleteBusy)
        co_return;
    // The row and the services can each be destroyed during the await, so both are watched. The id
    // is copied because setChannel() may replace m_channel meanwhile, and the code after the reply
    // must deal with the channel that was deleted.
    QPointer<ChannelActionsController> self(this);
    QPointer<Services> services = m_services;
    const QString channelId = field(m_channel, "id");
    m_deleteBusy = true;
    m_error.clear();
    emit stateChanged();

    const ApiResult result = co_await services->api().deleteChannel(channelId);
    if (!services)
        co_return;
    if (result.ok) {
        // A call in the deleted channel is left before the channel disappears from the store.
        if (services->voice().channelId() == channelId)
            services->voice().leave();
        // The list is rebuilt without the deleted id, in the same order: a, b, c with b deleted
        // becomes a, c.
        QJsonArray kept;
        for (const QJsonObject &channel : services->chat().channels()) {
            if (field(channel, "id") != channelId)
                kept.append(channel);
        }
        services->chat().setChannels(kept);
        // The row itself may be gone with its channel: the chat screen refreshes its list.
        services->notices().raiseChannelsRefresh();
    }
    // This test comes after the shared updates so that they happen even when the row has been
    // destroyed. From here on members are used, which needs a living controller.
    if (!self)
        co_return;
    m_deleteBusy = false;
    // Success closes the confirmation; a failure leaves it open with its error, and the cleared
    // busy flag allows another try.
    if (result.ok) {
        m_confirmOpen = false;
        emit stateChanged();
    } else {
        m_error = result.error.isEmpty() ? kDeleteFailed : result.error;
        emit stateChanged();
    }
}

// --- ChannelVoiceMembersController --------------------------------------------------------------

ChannelVoiceMembersController::ChannelVoiceMembersController(QObject *parent) : QObject(parent) {}

void ChannelVoiceMembersController::componentComplete()
{
    if (!m_services) {
        if (QQmlEngine *engine = qmlEngine(this))
            setServices(Services::of(engine));
    }
}

void ChannelVoiceMembersController::setServices(Services *services)
{
    if (m_services)
        m_services->disconnect(this);
    m_services = services;
    if (!services)
        return;
    // Both stores feed the list: chat supplies the user records and the presence, voice the state
    // of the live call.
    connect(&services->chat(), &ChatStore::changed, this, &ChannelVoiceMembersController::update);
    connect(&services->voice(), &VoiceStore::changed, this,
            &ChannelVoiceMembersController::update);
    update();
}

void ChannelVoiceMembersController::setChannel(const QVariant &channel)
{
    const QJsonObject record = QJsonObject::fromVariantMap(channel.toMap());
    if (record == m_channel)
        return;
    m_channel = record;
    update();
}

QVariantList ChannelVoiceMembersController::entriesFor(const QJsonObject &channel,
                                                        Services &services)
{
    QVariantList entries;
    const QString channelId = field(channel, "id");
    // Without an id, presence records with an empty channel id would match, so such a channel gets
    // no entries.
    if (channelId.isEmpty() || !records::isVoiceChannel(channel))
        return entries;
    const ChatStore &chat = services.chat();
    const VoiceStore &voice = services.voice();
    // Both sources below go through this helper, so a person is looked up and left out by the same
    // rule in either case.
    const auto add = [&](const QString &userId, bool muted, bool sharing) {
        const QJsonObject user = chat.user(userId);
        if (user.isEmpty())
            return;
        entries.append(QVariantMap{{QStringLiteral("user"), user.toVariantMap()},
                                   {QStringLiteral("muted"), muted},
                                   {QStringLiteral("sharing"), sharing}});
    };
    // The two sources are not mixed: once connected here, the live members are the whole answer,
    // and the presence is not read.
    if (voice.status() == QLatin1String("connected") && voice.channelId() == channelId) {
        // Remote shares are matched to members by their "name" field, collected once here instead
        // of searching the feeds for each member.
        QSet<QString> sharingNames;
        for (const QJsonValue &feed : voice.screenShares())
            sharingNames.insert(field(feed.toObject(), "name"));
        for (const QJsonValue &value : voice.members()) {
            const QJsonObject member = value.toObject();
            const bool local = member.value(QLatin1String("isLocal")).toBool();
            // The flag is inverted: a member without "microphoneEnabled" counts as muted. The
            // local member's sharing comes from the voice store itself, not from the feed names.
            add(field(member, "id"), !member.value(QLatin1String("microphoneEnabled")).toBool(),
                local ? voice.sharing() : sharingNames.contains(field(member, "name")));
        }
        return entries;
    }
    // The presence covers several channels, hence the filter. Here a missing "muted" reads as
    // false, unlike in the live branch.
    for (const QJsonObject &present : chat.voicePresence()) {
        if (field(present, "channelId") == channelId)
            add(field(present, "userId"), present.value(QLatin1String("muted")).toBool(),
                present.value(QLatin1String("sharing")).toBool());
    }
    return entries;
}

void ChannelVoiceMembersController::update()
{
    if (!m_services)
        return;
    const QVariantList entries = entriesFor(m_channel, *m_services);
    // The stores also change for reasons unrelated to this channel; an equal list is dropped so
    // that the view is not rebuilt.
    if (entries == m_entries)
        return;
    m_entries = entries;
    emit entriesChanged();
}
