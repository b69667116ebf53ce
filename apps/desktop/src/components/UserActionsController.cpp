/*
 * Builds the action entries for one person and carries out the chosen one. trigger() either acts
 * at once or opens a dialog by setting m_dialog; the dialog then ends in setVolume(), move(),
 * confirm() or closeDialog(). The two server requests are coroutines that hold m_busy while they
 * wait, and during that time triggering, closing and changing the target channel are refused. The
 * signed-in user, channels and API come from Services, the stored volume from Appearance, and each
 * may be absent.
 */
#include "UserActionsController.h"

#include "Notices.h"
#include "Services.h"
#include "api/ApiClient.h"
#include "api/Records.h"
#include "api/SessionStore.h"
#include "platform/Clipboard.h"
#include "preferences/Appearance.h"
#include "stores/ChatStore.h"
#include "stores/UiStore.h"

#include <QQmlEngine>

namespace {
using records::field;

// Shown when a failed request brings no error text of its own.
const QString kMoveFailed = QStringLiteral("Não foi possível mover a pessoa.");
const QString kModerationFailed = QStringLiteral("Não foi possível aplicar o controle.");

// The id and icon are read as Latin-1, so they stay plain ASCII literals; the label is a QString
// because it carries accents.
QVariantMap entry(const char *id, const QString &label, const char *icon, bool separator = false,
                  bool danger = false)
{
    return {{QStringLiteral("id"), QLatin1String(id)},
            {QStringLiteral("label"), label},
            {QStringLiteral("icon"), QLatin1String(icon)},
            {QStringLiteral("separator"), separator},
            {QStringLiteral("danger"), danger}};
}

// A missing or non-boolean value reads as false.
bool flag(const QJsonObject &user, const char *key)
{
    return user.value(QLatin1String(key)).toBool();
}

// A server-side control: its confirmation title and the moderation it sends, by the person's
// current state.
struct Control
{
    QString title;
    QString action;
};

// The title and action undo the current state: with serverMuted true, "server-mute" sends
// "unmute". Any id other than the two tested gives "disconnect", so callers must filter ids first,
// as trigger() does.
Control controlFor(const QString &actionId, const QJsonObject &person)
{
    if (actionId == QLatin1String("server-mute"))
        return flag(person, "serverMuted")
                   ? Control{QStringLiteral("Liberar microfone?"), QStringLiteral("unmute")}
                   : Control{QStringLiteral("Mutar no servidor?"), QStringLiteral("mute")};
    if (actionId == QLatin1String("server-deafen"))
        return flag(person, "serverDeafened")
                   ? Control{QStringLiteral("Liberar áudio?"), QStringLiteral("undeafen")}
                   : Control{QStringLiteral("Ensurdecer no servidor?"), QStringLiteral("deafen")};
    return {QStringLiteral("Desconectar da chamada?"), QStringLiteral("disconnect")};
}
} // namespace

UserActionsController::UserActionsController(QObject *parent)
    : QObject(parent), m_clipboard(new Clipboard(this))
{
}

void UserActionsController::componentComplete()
{
    // Services set by hand before completion are kept. An object made outside QML has no engine
    // and stays without services.
    if (!m_services) {
        if (QQmlEngine *engine = qmlEngine(this))
            setServices(Services::of(engine));
    }
}

void UserActionsController::setServices(Services *services)
{
    // Drops the connections to the former services object only; those to its session and chat
    // stores are made separately below.
    if (m_services)
        m_services->disconnect(this);
    m_services = services;
    if (!services)
        return;
    // Only a change of the own role changes the entries offered.
    m_ownRole = field(self(), "role");
    // The session can change for other reasons, so the role is compared with the last one seen
    // before the menus are told to rebuild.
    connect(&services->session(), &SessionStore::changed, this, [this] {
        const QString role = field(self(), "role");
        if (role != m_ownRole) {
            m_ownRole = role;
            emit actionsChanged();
        }
    });
    // moveOptions() reads the channels afresh on each call, so passing the signal on is enough.
    connect(&services->chat(), &ChatStore::changed, this,
            &UserActionsController::moveOptionsChanged);
    emit actionsChanged();
    emit moveOptionsChanged();
}

QJsonObject UserActionsController::self() const
{
    return m_services ? m_services->session().user() : QJsonObject();
}

void UserActionsController::setUser(const QVariant &user)
{
    const QJsonObject record = QJsonObject::fromVariantMap(user.toMap());
    if (record == m_user)
        return;
    // An update of the same person, such as a new mute state, keeps the volume in hand; another
    // person's volume has to be read from the store.
    const bool samePerson = field(record, "id") == field(m_user, "id");
    m_user = record;
    if (!samePerson)
        m_volume = storedVolume();
    emit userChanged();
    emit actionsChanged();
}

QObject *UserActionsController::appearance() const
{
    return m_appearance;
}

void UserActionsController::setAppearance(QObject *appearance)
{
    // An object of another type casts to null and is treated like no appearance: the volume falls
    // back to 100.
    Appearance *typed = qobject_cast<Appearance *>(appearance);
    if (typed == m_appearance)
        return;
    m_appearance = typed;
    m_volume = storedVolume();
    emit userChanged();
    emit actionsChanged();
    emit stateChanged();
}

// 100 percent, the unchanged level, stands in when there is no store or the person has no id.
int UserActionsController::storedVolume() const
{
    const QString id = field(m_user, "id");
    return m_appearance && !id.isEmpty() ? m_appearance->userVolume(id) : 100;
}

QString UserActionsController::personName() const
{
    return records::displayNameOf(m_user);
}

QString UserActionsController::menuLabel() const
{
    return QStringLiteral("Ações de ") + personName();
}

// Works from its arguments alone. Profile and copy come first for everybody; then one's own record
// gets "edit" and another's the local volume entries. The administration and moderation entries
// depend on the role helpers, and the labels on the current state: volume 0 offers to listen
// again, serverMuted offers to release the microphone.
QVariantList UserActionsController::actionsFor(const QJsonObject &self, const QJsonObject &person,
                                               int volume)
{
    const bool isSelf = records::isSamePerson(self, person);
    QVariantList list{
        entry("profile", QStringLiteral("Ver perfil"), "users"),
        entry("copy", QStringLiteral("Copiar nome de usuário"), "copy"),
    };
    if (isSelf) {
        list << entry("edit", QStringLiteral("Personalizar meu perfil"), "edit");
    } else {
        list << entry("volume", QStringLiteral("Volume do usuário…"), "speaker", true)
             << entry("mute-local",
                      volume == 0 ? QStringLiteral("Ouvir novamente (só para mim)")
                                  : QStringLiteral("Silenciar (só para mim)"),
                      "headphones");
    }
    if (records::mayAdminister(self))
        list << entry("role", QStringLiteral("Administrar usuário / cargo"), "shield", true);
    if (records::mayModerate(self, person)) {
        list << entry("move", QStringLiteral("Mover para outra chamada…"), "volume", true)
             << entry("server-mute",
                      flag(person, "serverMuted") ? QStringLiteral("Liberar microfone no servidor")
                                                  : QStringLiteral("Mutar microfone no servidor"),
                      "micOff", true, true)
             << entry("server-deafen",
                      flag(person, "serverDeafened") ? QStringLiteral("Liberar áudio no servidor")
                                                     : QStringLiteral("Ensurdecer no servidor"),
                      "headphonesOff", false, true)
             << entry("disconnect", QStringLiteral("Desconectar da chamada"), "phoneOff", false,
                      true);
    }
    return list;
}

QVariantList UserActionsController::actions() const
{
    return actionsFor(self(), m_user, m_volume);
}

QVariantList UserActionsController::moveTargets(const QList<QJsonObject> &channels)
{
    QVariantList targets;
    for (const QJsonObject &channel : channels) {
        // Only an explicit false excludes a room; a channel without permissions or without
        // canConnect stays in the list.
        const QJsonObject permissions = channel.value(QLatin1String("permissions")).toObject();
        if (!records::isVoiceChannel(channel) ||
            permissions.value(QLatin1String("canConnect")) == QJsonValue(false))
            continue;
        targets.append(QVariantMap{{QStringLiteral("value"), field(channel, "id")},
                                   {QStringLiteral("label"), field(channel, "name")}});
    }
    return targets;
}

QVariantList UserActionsController::moveOptions() const
{
    return m_services ? moveTargets(m_services->chat().channels()) : QVariantList();
}

void UserActionsController::setMoveChannelId(const QString &channelId)
{
    // While a request runs the choice is frozen, so the channel shown remains the one that was
    // sent.
    if (channelId == m_moveChannelId || m_busy)
        return;
    m_moveChannelId = channelId;
    emit stateChanged();
}

QString UserActionsController::confirmTitle() const
{
    return m_confirmTitle;
}

QString UserActionsController::confirmDescription() const
{
    return QStringLiteral("A ação será aplicada a ") + personName() +
           QStringLiteral(". Controles de servidor afetam todas as sessões desta pessoa.");
}

void UserActionsController::showError(const QString &message)
{
    m_error = message;
    emit stateChanged();
}

// Ids match those of actionsFor(); an unknown id does nothing. Nothing starts while a request
// runs, since the dialogs share m_error and m_busy.
void UserActionsController::trigger(const QString &actionId)
{
    if (m_busy)
        return;
    if (actionId == QLatin1String("profile")) {
        emit profileRequested();
    } else if (actionId == QLatin1String("copy")) {
        // copy() returns the error text, empty on success. Both texts are set each time, so that
        // an earlier success or failure does not linger beside the new result.
        const QString failure = m_clipboard->copy(field(m_user, "username"));
        m_error = failure;
        m_statusText = failure.isEmpty() ? QStringLiteral("Nome de usuário copiado.") : QString();
        emit stateChanged();
    } else if (actionId == QLatin1String("edit")) {
        if (m_services)
            m_services->notices().raiseSettingsOpen();
    } else if (actionId == QLatin1String("volume")) {
        // The stored value may have changed since this person was set, so the dialog starts from a
        // fresh reading.
        m_volume = storedVolume();
        m_dialog = QStringLiteral("volume");
        emit actionsChanged();
        emit stateChanged();
    } else if (actionId == QLatin1String("mute-local")) {
        // The former level is not remembered: 60 goes to 0, and the next trigger goes to 100.
        setVolume(m_volume == 0 ? 100 : 0);
    } else if (actionId == QLatin1String("role")) {
        if (m_services)
            m_services->ui().openAdmin(field(m_user, "id"));
    } else if (actionId == QLatin1String("move")) {
        m_error.clear();
        const QVariantList targets = moveOptions();
        // The first room is preselected. With no rooms the id is empty, and moveAsync() then
        // returns without a request.
        m_moveChannelId =
            targets.isEmpty() ? QString() : targets.first().toMap().value("value").toString();
        m_dialog = QStringLiteral("move");
        emit stateChanged();
    } else if (actionId == QLatin1String("server-mute") ||
               actionId == QLatin1String("server-deafen") ||
               actionId == QLatin1String("disconnect")) {
        // What is confirmed is what the menu offered, whatever the person's state becomes.
        const Control control = controlFor(actionId, m_user);
        // Title and action are stored together, so that a later setUser() cannot make the
        // confirmation say one thing and send another.
        m_confirmTitle = control.title;
        m_moderation = control.action;
        m_error.clear();
        m_dialog = QStringLiteral("confirm");
        emit stateChanged();
    }
}

void UserActionsController::setVolume(int percent)
{
    // 250 becomes 200 and -5 becomes 0. The clamped value is stored even if it equals the current
    // one; only the signals depend on a change.
    const int value = qBound(0, percent, 200);
    const QString id = field(m_user, "id");
    const bool changed = value != m_volume;
    m_volume = value;
    if (m_appearance && !id.isEmpty())
        m_appearance->setUserVolume(id, value);
    if (changed) {
        emit actionsChanged();
        emit stateChanged();
    }
}

void UserActionsController::closeDialog()
{
    if (m_busy || m_dialog.isEmpty())
        return;
    // An error from another dialog stays visible after closing, until a later action replaces or
    // clears it.
    if (m_dialog == QLatin1String("confirm"))
        m_error.clear();
    m_dialog.clear();
    emit stateChanged();
}

void UserActionsController::move()
{
    // The returned task is dropped: the coroutine runs on by itself and reports its outcome
    // through stateChanged.
    moveAsync();
}

QCoro::Task<> UserActionsController::moveAsync()
{
    if (!m_services || m_busy || m_moveChannelId.isEmpty())
        co_return;
    // The person's row may vanish during the request and take this object with it; the guard must
    // be tested after the wait, before any member is touched.
    QPointer<UserActionsController> guard(this);
    // Set before the wait, so a second call made meanwhile returns at the top.
    m_busy = true;
    m_error.clear();
    emit stateChanged();
    const ApiResult result =
        co_await m_services->api().moveVoice(field(m_user, "id"), m_moveChannelId);
    if (!guard)
        co_return;
    m_busy = false;
    // A failure leaves the dialog open with its error, so that the move can be tried again.
    if (result.ok)
        m_dialog.clear();
    else
        m_error = result.error.isEmpty() ? kMoveFailed : result.error;
    emit stateChanged();
}

void UserActionsController::confirm()
{
    confirmAsync();
}

QCoro::Task<> UserActionsController::confirmAsync()
{
    // Requires the open confirmation, so a moderation cannot be sent without it or repeated after
    // it has closed.
    if (!m_services || m_busy || m_dialog != QLatin1String("confirm"))
        co_return;
    QPointer<UserActionsController> guard(this);
    // This copy belongs to the coroutine and outlives the controller if that is destroyed during
    // the request.
    const QString action = m_moderation;
    m_busy = true;
    m_error.clear();
    emit stateChanged();
    const ApiResult result = co_await m_services->api().moderateVoice(field(m_user, "id"), action);
    if (!guard)
        co_return;
    m_busy = false;
    if (result.ok) {
        m_dialog.clear();
        // A remark of the server stays under the person once the confirmation is gone.
        m_error = field(result.body, "warning");
    } else {
        m_error = result.error.isEmpty() ? kModerationFailed : result.error;
    }
    emit stateChanged();
}
