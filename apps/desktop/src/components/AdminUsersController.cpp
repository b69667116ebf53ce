/*
 * Loads the users for an administration dialog, keeps the list current from realtime events, and
 * changes a person's role or access. load() fills m_users, and refreshRows() turns it into the
 * filtered rows of the model. Each change takes two steps: one method stores the target and opens
 * a confirmation, a second sends the request, and m_busy lets one such request run at a time.
 * m_generation marks the newest load, so an older answer is dropped. The texts and flags are
 * computed on demand from this state, so a method that alters it emits stateChanged() afterwards.
 */
#include "AdminUsersController.h"

#include "Services.h"
#include "api/ApiClient.h"
#include "api/Records.h"
#include "api/SessionStore.h"
#include "stores/ChatStore.h"
#include "stores/RecordListModel.h"

#include <QDateTime>
#include <QJsonArray>
#include <QQmlEngine>

namespace {
const QString kLoadFailed = QStringLiteral("Não foi possível carregar os usuários.");
const QString kRoleFailed = QStringLiteral("Não foi possível salvar o cargo.");
const QString kAccessFailed = QStringLiteral("Não foi possível alterar o acesso.");

using records::field;

// A role without a label is shown by its raw value rather than as a blank.
QString roleText(const QString &role)
{
    const QString label = records::roleLabel(role);
    return label.isEmpty() ? role : label;
}

// Accepts several shapes of blockedAt. A non-empty string means blocked; an empty string, null,
// false or a missing field means not blocked; any other value, such as true, counts as blocked.
bool isBlocked(const QJsonObject &user)
{
    const QJsonValue at = user.value(QLatin1String("blockedAt"));
    if (at.isString())
        return !at.toString().isEmpty();
    return !at.isNull() && !at.isUndefined() && at != QJsonValue(false);
}
} // namespace

// The field names must match the keys that refreshRows() puts in each record. The model is a child
// of this object and is destroyed with it.
AdminUsersController::AdminUsersController(QObject *parent)
    : QObject(parent),
      m_rows(new RecordListModel({QStringLiteral("id"), QStringLiteral("name"),
                                  QStringLiteral("line"), QStringLiteral("avatar"),
                                  QStringLiteral("status")},
                                 {QStringLiteral("id")}, this))
{
}

AdminUsersController::~AdminUsersController()
{
    // The listeners capture this, so they are removed before the object is gone.
    stopFollowing();
}

void AdminUsersController::componentComplete()
{
    // Services set before completion are kept; otherwise they come from the QML engine. open()
    // runs in either case and copes with having none.
    if (!m_services) {
        if (QQmlEngine *engine = qmlEngine(this))
            setServices(Services::of(engine));
    }
    open();
}

void AdminUsersController::setServices(Services *services)
{
    if (m_services)
        m_services->disconnect(this);
    m_services = services;
    // The rights and the "self" checks are read from the session's user, so a change of session
    // must make the bindings read them again.
    if (services)
        connect(&services->session(), &SessionStore::changed, this,
                &AdminUsersController::stateChanged);
    emit stateChanged();
}

QJsonObject AdminUsersController::self() const
{
    return m_services ? m_services->session().user() : QJsonObject();
}

bool AdminUsersController::allowed() const
{
    return records::mayAdminister(self());
}

void AdminUsersController::setInitialUserId(const QString &id)
{
    if (id == m_initialUserId)
        return;
    m_initialUserId = id;
    // Until the user picks somebody, the dialog shows the person it was opened on.
    if (m_selectedId.isEmpty())
        m_selectedId = id;
    emit stateChanged();
}

// Counts the whole loaded list, not the rows left by the search.
QString AdminUsersController::memberChip() const
{
    return QString::number(m_users.size()) + QStringLiteral(" membros");
}

QString AdminUsersController::adminChip() const
{
    const auto admins = std::count_if(m_users.cbegin(), m_users.cend(), [](const QJsonObject &u) {
        return field(u, "role") == QLatin1String("admin");
    });
    // Only exactly 1 takes the singular: 0 gives "0 administradores", 1 gives "1 administrador".
    return QString::number(admins)
        + (admins == 1 ? QStringLiteral(" administrador") : QStringLiteral(" administradores"));
}

void AdminUsersController::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    refreshRows();
    emit stateChanged();
}

QVariantList AdminUsersController::roleOptions()
{
    const auto option = [](const char *value, const char *label, const char *description) {
        return QVariantMap{{QStringLiteral("value"), QLatin1String(value)},
                           {QStringLiteral("label"), QString::fromUtf8(label)},
                           {QStringLiteral("description"), QString::fromUtf8(description)}};
    };
    return {option("member", "Membro", "Conversa e participa dos canais permitidos."),
            option("moderator", "Moderador", "Organiza canais e modera mensagens permitidas."),
            option("admin", "Administrador", "Acesso completo, incluindo cargos e permissões.")};
}

// Returns a copy, so an edit reaches the list only through replaceUser(). An empty or unknown id
// gives an empty object, which callers test with isEmpty().
QJsonObject AdminUsersController::userById(const QString &id) const
{
    if (id.isEmpty())
        return {};
    for (const QJsonObject &user : m_users)
        if (field(user, "id") == id)
            return user;
    return {};
}

// The selection is held as an id and looked up each time, so the details follow a reload or an
// event. An id that is not in the list, as before the first load, selects nobody.
QJsonObject AdminUsersController::selected() const
{
    return userById(m_selectedId);
}

QString AdminUsersController::selectedName() const
{
    return records::displayNameOf(selected());
}

QString AdminUsersController::selectedRole() const
{
    return field(selected(), "role");
}

// Tries the format with milliseconds first, then the one without. The day is the local one:
// 2024-01-01T01:00:00Z reads 31/12/2023 at three hours behind UTC. A value that is not a string or
// not a date gives an empty text.
QString AdminUsersController::shortDate(const QJsonValue &time)
{
    QDateTime at = QDateTime::fromString(time.toString(), Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(time.toString(), Qt::ISODate);
    return at.isValid() ? at.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString AdminUsersController::memberSince() const
{
    const QString date = shortDate(selected().value(QLatin1String("createdAt")));
    return date.isEmpty() ? QString() : QStringLiteral("Membro desde ") + date;
}

bool AdminUsersController::selectedBlocked() const
{
    return isBlocked(selected());
}

bool AdminUsersController::selectedIsSelf() const
{
    const QJsonObject person = selected();
    return !person.isEmpty() && records::isSamePerson(self(), person);
}

bool AdminUsersController::blockOffered() const
{
    const QJsonObject person = selected();
    return !person.isEmpty() && records::mayBlock(self(), person);
}

QString AdminUsersController::blockButtonLabel() const
{
    return selectedBlocked() ? QStringLiteral("Desbloquear acesso")
                             : QStringLiteral("Bloquear acesso à plataforma");
}

QString AdminUsersController::roleHint() const
{
    return selectedIsSelf()
        ? QStringLiteral("Seu próprio cargo fica protegido para evitar perder o acesso à "
                         "administração.")
        : QStringLiteral("O cargo determina as permissões configuradas em cada canal. Toda "
                         "alteração pede confirmação.");
}

// Also closes the confirmation when the signed-in user loses the right to administer while it is
// open.
bool AdminUsersController::roleConfirmOpen() const
{
    return !m_pendingUserId.isEmpty() && allowed();
}

QString AdminUsersController::roleConfirmDescription() const
{
    // The name comes from the pending id, not from the selection, so picking another row does not
    // change whom the question is about.
    const QString name = records::displayNameOf(userById(m_pendingUserId));
    return name + QStringLiteral(" passará a ser ") + roleText(m_pendingRole)
        + QStringLiteral(". ")
        + (m_pendingRole == QLatin1String("admin")
               ? QStringLiteral("Isso concede controle completo sobre usuários e canais.")
               : QStringLiteral("O acesso aos canais será atualizado conforme o novo cargo."));
}

// The three block texts read the copy taken by requestBlock(), so they stay the same while the
// list reloads or the selection moves.
QString AdminUsersController::blockConfirmTitle() const
{
    return isBlocked(m_blockTarget) ? QStringLiteral("Liberar acesso?")
                                    : QStringLiteral("Bloquear acesso?");
}

QString AdminUsersController::blockConfirmDescription() const
{
    return QStringLiteral("Ação sobre ") + records::displayNameOf(m_blockTarget)
        + QStringLiteral(". Bloquear encerra sessões e impede login; desbloquear não restaura "
                         "sessões antigas.");
}

QString AdminUsersController::blockConfirmAction() const
{
    return isBlocked(m_blockTarget) ? QStringLiteral("Desbloquear") : QStringLiteral("Bloquear");
}

// --- list and events ----------------------------------------------------------------------------

void AdminUsersController::open()
{
    // Cleared even when nothing can be loaded yet, because reload() refuses to run while the
    // controller counts as closed.
    m_closed = false;
    if (!m_services || !allowed()) {
        emit stateChanged();
        return;
    }
    load();
}

void AdminUsersController::close()
{
    m_closed = true;
    // Makes the answer of a load still in flight stale, so it cannot fill a closed dialog.
    ++m_generation;
    stopFollowing();
    m_pendingUserId.clear();
    m_pendingRole.clear();
    m_blockTarget = {};
    emit stateChanged();
}

// Serves the users:changed event and a finished access change, both of which may come when the
// dialog is closed or the right is gone.
void AdminUsersController::reload()
{
    if (m_closed || !m_services || !allowed())
        return;
    load();
}

QCoro::Task<> AdminUsersController::load()
{
    QPointer<AdminUsersController> guard(this);
    QPointer<Services> services = m_services;
    if (!services)
        co_return;
    // follow() appends a new set of listeners below; without this removal each reload would add
    // another set and every event would be handled several times.
    stopFollowing();
    // If load 4 starts while load 3 is waiting, the answer to 3 finds 4 here and leaves without
    // touching the list, the error or m_loading, which load 4 settles itself.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_loadError.clear();
    emit stateChanged();
    auto request = services->api().getAdminUsers();
    // Listening begins before the wait, so a users:changed that arrives meanwhile starts a newer
    // load instead of being missed.
    follow();
    const ApiResult result = co_await std::move(request);
    // The guard is tested first, because the member m_generation may be read only while the object
    // exists.
    if (!guard || generation != m_generation)
        co_return;
    const QJsonValue list = result.body.value(QLatin1String("users"));
    if (result.ok && list.isArray()) {
        m_users.clear();
        // Entries without an id are dropped: selection, replacement and the pending changes all
        // find a person by it.
        for (const QJsonValue &value : list.toArray())
            if (value.isObject() && !field(value.toObject(), "id").isEmpty())
                m_users.append(value.toObject());
        refreshRows();
    } else {
        // A successful answer without a users array counts as a failure and gets the fixed
        // sentence. The previous list stays in place.
        m_loadError = result.ok || result.error.isEmpty() ? kLoadFailed : result.error;
    }
    m_loading = false;
    emit stateChanged();
}

void AdminUsersController::follow()
{
    RealtimeClient &realtime = m_services->realtime();
    // The name is captured by value because the listener outlives the loop.
    for (const char *type : {"user:role", "user:status", "users:changed"}) {
        const QString name = QLatin1String(type);
        m_listeners.append(realtime.on(name, this, [this, name](const QJsonObject &event) {
            onEvent(name, event.value(QLatin1String("payload")).toObject());
        }));
    }
}

void AdminUsersController::stopFollowing()
{
    for (const ListenerRemover &remove : std::as_const(m_listeners))
        remove();
    m_listeners.clear();
}

// A role or status event patches one person in place; users:changed names nobody here and fetches
// the whole list again. Events for people not in the list, or with a value that is not a string,
// are ignored.
void AdminUsersController::onEvent(const QString &type, const QJsonObject &payload)
{
    if (type == QLatin1String("users:changed")) {
        reload();
        return;
    }
    const bool role = type == QLatin1String("user:role");
    const QString key = role ? QStringLiteral("role") : QStringLiteral("status");
    const QJsonValue value = payload.value(key);
    QJsonObject user = userById(field(payload, "userId"));
    if (user.isEmpty() || !value.isString())
        return;
    user.insert(key, value);
    replaceUser(user);
    emit stateChanged();
}

void AdminUsersController::replaceUser(const QJsonObject &user)
{
    const QString id = field(user, "id");
    for (QJsonObject &known : m_users) {
        if (field(known, "id") == id) {
            known = user;
            break;
        }
    }
    // Runs even when nobody matched, since the rows are rebuilt from the whole list.
    refreshRows();
}

void AdminUsersController::refreshRows()
{
    const QString needle = m_search.toLower();
    const QString selfId = field(self(), "id");
    QList<QJsonObject> shown;
    for (const QJsonObject &user : std::as_const(m_users)) {
        const QString username = field(user, "username");
        // The space keeps the end of the username from joining the start of the display name. For
        // "jsilva" and "Ana Silva" the haystack is "jsilva ana silva", so "ANA" matches and
        // "silvaana" does not. An empty search matches everybody.
        const QString haystack = (username + QLatin1Char(' ') + field(user, "displayName")).toLower();
        if (!haystack.contains(needle))
            continue;
        const QString id = field(user, "id");
        QString name = records::displayNameOf(user);
        // With nobody signed in selfId is empty and marks no row, because load() keeps no person
        // without an id.
        if (id == selfId)
            name += QStringLiteral(" (você)");
        shown.append(QJsonObject{
            {"id", id},
            {"name", name},
            {"line", QLatin1Char('@') + username + QStringLiteral(" · ")
                         + roleText(field(user, "role"))},
            {"avatar", field(user, "avatar")},
            {"status", records::presenceOf(user)},
        });
    }
    m_rows->setRecords(shown);
}

void AdminUsersController::select(const QString &userId)
{
    m_selectedId = userId;
    // The feedback belongs to the last change made, so it goes when another person is picked.
    m_feedback.clear();
    emit stateChanged();
}

// --- role ---------------------------------------------------------------------------------------

void AdminUsersController::chooseRole(const QString &role)
{
    const QJsonObject person = selected();
    // Choosing the role the person already has asks nothing, and a new choice has to wait for a
    // request in flight.
    if (person.isEmpty() || m_busy || role == field(person, "role"))
        return;
    m_actionError.clear();
    m_pendingUserId = field(person, "id");
    m_pendingRole = role;
    emit stateChanged();
}

void AdminUsersController::cancelRoleChange()
{
    // Once the request is sent it can no longer be called off, so the confirmation stays until the
    // answer.
    if (m_busy || m_pendingUserId.isEmpty())
        return;
    m_pendingUserId.clear();
    m_pendingRole.clear();
    emit stateChanged();
}

void AdminUsersController::confirmRoleChange()
{
    saveRole();
}

QCoro::Task<> AdminUsersController::saveRole()
{
    if (!m_services || m_pendingUserId.isEmpty() || m_busy)
        co_return;
    QPointer<AdminUsersController> guard(this);
    QPointer<Services> services = m_services;
    // Copied before the wait, because close() may clear the pending fields while the request is in
    // flight.
    const QString userId = m_pendingUserId;
    const QString role = m_pendingRole;
    m_busy = true;
    m_actionError.clear();
    emit stateChanged();

    const ApiResult result = co_await services->api().updateUserRole(userId, role);
    // Only the object's life is checked, not m_generation: the change has been made on the server,
    // so its result is applied even if a reload or close() came in between.
    if (!guard)
        co_return;
    m_busy = false;
    if (result.ok) {
        // A reply without the person still means the change was made.
        QJsonObject updated = result.body.value(QLatin1String("user")).toObject();
        if (field(updated, "id") != userId) {
            updated = userById(userId);
            updated.insert(QStringLiteral("role"), role);
        }
        replaceUser(updated);
        // Services may have been destroyed during the wait, hence the second pointer. The chat
        // store keeps its own record of roles and is told separately.
        if (services)
            services->chat().updateUserRole(userId, field(updated, "role"));
        const QString warning = field(result.body, "warning");
        m_feedback = warning.isEmpty() ? QStringLiteral("Cargo de %1 atualizado.")
                                             .arg(records::displayNameOf(updated))
                                       : warning;
        // Cleared on success only, so after a failure the confirmation stays open with the error
        // and can be sent again.
        m_pendingUserId.clear();
        m_pendingRole.clear();
    } else {
        m_actionError = result.error.isEmpty() ? kRoleFailed : result.error;
    }
    emit stateChanged();
}

// --- access -------------------------------------------------------------------------------------

void AdminUsersController::requestBlock()
{
    if (!blockOffered() || m_busy)
        return;
    m_actionError.clear();
    // A copy of the person as they are now; whether to block or unblock is later decided from it.
    m_blockTarget = selected();
    emit stateChanged();
}

void AdminUsersController::cancelBlock()
{
    if (m_busy || m_blockTarget.isEmpty())
        return;
    m_blockTarget = {};
    emit stateChanged();
}

void AdminUsersController::confirmBlock()
{
    changeAccess();
}

QCoro::Task<> AdminUsersController::changeAccess()
{
    if (!m_services || m_blockTarget.isEmpty() || m_busy)
        co_return;
    QPointer<AdminUsersController> guard(this);
    QPointer<Services> services = m_services;
    m_busy = true;
    emit stateChanged();

    // Both arguments are computed before the wait. The second is the opposite of the current
    // state: true for a person who has access, false for one who is blocked.
    const ApiResult result = co_await services->api().blockUser(field(m_blockTarget, "id"),
                                                                 !isBlocked(m_blockTarget));
    if (!guard)
        co_return;
    m_busy = false;
    if (result.ok) {
        const QString warning = field(result.body, "warning");
        m_feedback = warning.isEmpty() ? QStringLiteral("Acesso atualizado.") : warning;
        m_blockTarget = {};
        // The person's new state is fetched with the list instead of being patched in. After
        // close() this does nothing.
        reload();
    } else {
        m_actionError = result.error.isEmpty() ? kAccessFailed : result.error;
    }
    emit stateChanged();
}
