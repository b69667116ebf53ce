/*
 * Backs one row of the chat timeline, deriving what the user may do, the reaction groups and the
 * menu entries from the message's JSON and from the chat area's user and channel. These values are
 * computed on each read, so the change signals tell the view when to read again. A chosen menu
 * entry goes through trigger(), which calls the matching action or treats the id as an emoji to
 * toggle. Toggling, saving an edit and deleting are coroutines that raise a flag, wait for the
 * server and then record the outcome. Saving and deleting share m_busy, while toggling has its own
 * flag and can overlap them.
 */
#include "MessageRowController.h"

#include "ChatAreaController.h"
#include "ReactionToggle.h"
#include "Services.h"
#include "api/ApiClient.h"
#include "api/Records.h"
#include "platform/Clipboard.h"
#include "stores/ChatStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLocale>

// Both strings also serve as menu ids in actions() and are compared whole with the emoji stored in
// reactions, so a different spelling of the same symbol would count as another reaction.
const QString MessageRowController::kThumbsUp = QString::fromUtf8("\xF0\x9F\x91\x8D");
const QString MessageRowController::kHeart = QString::fromUtf8("\xE2\x9D\xA4\xEF\xB8\x8F");

namespace {
// These texts are fallbacks, used when a failed call brings no error text of its own.
const QString kReactionFailed =
    QStringLiteral("Não foi possível atualizar a reação. Tente novamente.");
const QString kEditFailed = QStringLiteral("Não foi possível editar.");
const QString kDeleteFailed = QStringLiteral("Não foi possível apagar.");

// Each entry carries all six keys, including the false ones, so the menus can read them without
// testing for absence.
QVariantMap entry(const QString &id, const QString &label, const char *icon, bool disabled,
                  bool separator = false, bool danger = false)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("label"), label},
            {QStringLiteral("icon"), QLatin1String(icon)},
            {QStringLiteral("disabled"), disabled},
            {QStringLiteral("separator"), separator},
            {QStringLiteral("danger"), danger}};
}

// Converts to the local zone before any formatting: with a local offset of -03:00,
// "2024-01-05T17:05:00.000Z" becomes 14:05. Unreadable text gives an invalid QDateTime, which
// callers turn into an empty string.
QDateTime localTimeOf(const QString &createdAt)
{
    const QDateTime at = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    return at.isValid() ? at.toLocalTime() : QDateTime();
}
} // namespace

MessageRowController::MessageRowController(ChatAreaController &area, const QJsonObject &message,
                                           QObject *parent)
    : QObject(parent), m_area(area), m_clipboard(new Clipboard(this)), m_message(message),
      m_id(message.value(QLatin1String("id")).toString()),
      m_editText(message.value(QLatin1String("content")).toString())
{
    // User and channel belong to the area, so when its context changes the rights, the "mine"
    // marks and the menu may all differ although the message is the same. With `this` as context
    // object, the connection ends with the row.
    connect(&area, &ChatAreaController::contextChanged, this, [this] {
        emit rulesChanged();
        emit reactionsChanged();
        emit actionsChanged();
    });
}

// Takes a newer version of the same message. An object with another id is ignored, which keeps
// m_id constant for the row's life, and an identical one raises no signals. m_editText is left
// alone, so an update that arrives during editing does not replace what was typed.
void MessageRowController::setMessage(const QJsonObject &message)
{
    if (message == m_message || message.value(QLatin1String("id")).toString() != m_id)
        return;
    // Compared before m_message is overwritten. Without this test each content edit would also
    // make the view rebuild its reaction pills.
    const bool reactions = message.value(QLatin1String("reactions"))
                           != m_message.value(QLatin1String("reactions"));
    m_message = message;
    emit messageChanged();
    emit rulesChanged();
    if (reactions)
        emit reactionsChanged();
    emit actionsChanged();
}

void MessageRowController::setMessageValue(const QVariant &message)
{
    // A value that is not a map becomes an empty object, whose missing id fails the id check in
    // setMessage().
    setMessage(QJsonObject::fromVariantMap(message.toMap()));
}

QJsonObject MessageRowController::self() const
{
    return m_area.self();
}

QString MessageRowController::selfId() const
{
    return self().value(QLatin1String("id")).toString();
}

bool MessageRowController::mayWrite() const
{
    return records::channelAllows(m_area.channelRecord(), QStringLiteral("canSendMessages"));
}

bool MessageRowController::mayDelete() const
{
    return records::mayDeleteMessage(self(), m_message, m_area.channelRecord());
}

bool MessageRowController::mayEdit() const
{
    return records::mayEditMessage(self(), m_message);
}

bool MessageRowController::isMine(const QString &emoji) const
{
    return records::hasReaction(m_message, emoji, selfId());
}

// Merges the flat reaction list into one group per emoji. Reactions X by Ana, Y by Rui and X by
// the user give X with count 2 and mine true, then Y with count 1 and mine false. The linear
// search over a list keeps the order of first occurrence, which a hash would lose.
QVariantList MessageRowController::reactionGroups() const
{
    struct Group
    {
        QString emoji;
        int count = 0;
        bool mine = false;
    };
    const QString me = selfId();
    QList<Group> groups;
    for (const QJsonValue &r : m_message.value(QLatin1String("reactions")).toArray()) {
        const QJsonObject reaction = r.toObject();
        const QString emoji = reaction.value(QLatin1String("emoji")).toString();
        if (emoji.isEmpty())
            continue;
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Group &g) { return g.emoji == emoji; });
        // The insertion may move the list's storage, so the iterator is taken from its result.
        if (it == groups.end())
            it = groups.insert(groups.end(), Group{emoji});
        ++it->count;
        // Without the test for an empty id, a reaction lacking a userId would count as one's own
        // while no user is known.
        it->mine = it->mine
            || (!me.isEmpty() && reaction.value(QLatin1String("userId")).toString() == me);
    }
    QVariantList list;
    for (const Group &g : std::as_const(groups)) {
        // The multi-argument arg() fills all places in one pass, so a percent sign inside the
        // emoji text is not taken for another place. A count of 1 takes the singular and 3 takes
        // the plural.
        const QString name = QStringLiteral("%1 %2, %3 %4")
                                 .arg(g.mine ? QStringLiteral("Remover minha reação")
                                             : QStringLiteral("Reagir com"),
                                      g.emoji, QString::number(g.count),
                                      g.count == 1 ? QStringLiteral("reação")
                                                   : QStringLiteral("reações"));
        list << QVariantMap{{QStringLiteral("emoji"), g.emoji},
                            {QStringLiteral("count"), g.count},
                            {QStringLiteral("mine"), g.mine},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("tip"), g.mine
                                                        ? QStringLiteral("Clique para remover sua reação")
                                                        : QStringLiteral("Clique para reagir")}};
    }
    return list;
}

// Builds the menu from the current rights and reactions. The ids must match the branches of
// trigger(), and reaction entries use the emoji itself as id.
QVariantList MessageRowController::actions() const
{
    const bool write = mayWrite();
    const bool pending = !m_pendingEmoji.isEmpty();
    QVariantList list{
        entry(QStringLiteral("reply"), QStringLiteral("Responder"), "reply", !write),
        entry(QStringLiteral("copy"), QStringLiteral("Copiar mensagem"), "copy", false),
    };
    // The two quick reactions are listed in every case. They are disabled while a toggle runs, or
    // when choosing them would add a reaction without the right to write. This is the same rule
    // that toggleAsync() applies.
    for (const QString &emoji : {kThumbsUp, kHeart}) {
        const bool mine = isMine(emoji);
        list << entry(emoji,
                      mine ? QStringLiteral("Remover minha reação ") + emoji
                           : QStringLiteral("Reagir com ") + emoji,
                      mine ? "x" : "smile", pending || (!write && !mine));
    }
    // Other emoji appear only when the user has reacted with them, and only for removal. The two
    // quick ones are skipped here because they would be listed twice.
    for (const QVariant &group : reactionGroups()) {
        const QVariantMap g = group.toMap();
        const QString emoji = g.value(QStringLiteral("emoji")).toString();
        if (g.value(QStringLiteral("mine")).toBool() && emoji != kThumbsUp && emoji != kHeart)
            list << entry(emoji, QStringLiteral("Remover minha reação ") + emoji, "x", pending);
    }
    // The right to edit decides whether the entry exists, and the right to write whether it is
    // enabled; startEditing() requires both.
    if (mayEdit())
        list << entry(QStringLiteral("edit"), QStringLiteral("Editar mensagem"), "edit", !write,
                      true);
    if (mayDelete())
        list << entry(QStringLiteral("delete"), QStringLiteral("Apagar mensagem"), "trash", false,
                      true, true);
    return list;
}

bool MessageRowController::hasAuthor() const
{
    // A null or missing author and an empty object all count as no author.
    const QJsonValue author = m_message.value(QLatin1String("author"));
    return author.isObject() && !author.toObject().isEmpty();
}

QString MessageRowController::headerTimeText(const QString &createdAt)
{
    const QDateTime at = localTimeOf(createdAt);
    if (!at.isValid())
        return {};
    // The month name comes from a fixed locale, so it fits the Portuguese text around it whatever
    // the system language is. The object is built once and reused by all rows.
    static const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    QString month = brazil.monthName(at.date().month(), QLocale::ShortFormat).toLower();
    // Depending on the locale data the short name may already end in a period: "jan" becomes
    // "jan." and "jan." stays as it is.
    if (!month.endsWith(QLatin1Char('.')))
        month += QLatin1Char('.');
    return QStringLiteral("%1 de %2, %3")
        .arg(at.toString(QStringLiteral("dd")), month, at.toString(QStringLiteral("HH:mm")));
}

QString MessageRowController::shortTimeText(const QString &createdAt)
{
    const QDateTime at = localTimeOf(createdAt);
    return at.isValid() ? at.toString(QStringLiteral("HH:mm")) : QString();
}

QString MessageRowController::headerTime() const
{
    return headerTimeText(m_message.value(QLatin1String("createdAt")).toString());
}

QString MessageRowController::shortTime() const
{
    return shortTimeText(m_message.value(QLatin1String("createdAt")).toString());
}

void MessageRowController::setEditText(const QString &text)
{
    if (text == m_editText)
        return;
    m_editText = text;
    emit editTextChanged();
}

void MessageRowController::showActionError(const QString &message)
{
    m_actionError = message;
    emit stateChanged();
}

// Any non-empty id that no branch knows is taken as an emoji, so a new action needs its own branch
// before the last one or it would be sent as a reaction.
void MessageRowController::trigger(const QString &actionId)
{
    if (actionId == QLatin1String("reply")) {
        reply();
    } else if (actionId == QLatin1String("copy")) {
        // copy() returns the failure text, and an empty string means success.
        const QString failure =
            m_clipboard->copy(m_message.value(QLatin1String("content")).toString());
        if (failure.isEmpty())
            m_statusText = QStringLiteral("Mensagem copiada.");
        else
            m_actionError = failure;
        emit stateChanged();
    } else if (actionId == QLatin1String("edit")) {
        startEditing();
    } else if (actionId == QLatin1String("delete")) {
        // The right is checked again because it may have changed since the menu was built. This
        // branch only opens the confirmation; the request is sent by confirmDelete().
        if (!mayDelete())
            return;
        m_actionError.clear();
        m_confirmOpen = true;
        emit stateChanged();
    } else if (!actionId.isEmpty()) {
        toggle(actionId);
    }
}

void MessageRowController::reply()
{
    Services *services = m_area.services();
    if (services && mayWrite())
        services->chat().setReplyTo(m_message);
}

void MessageRowController::replyToAnswered()
{
    Services *services = m_area.services();
    const QJsonValue answered = m_message.value(QLatin1String("replyTo"));
    if (services && answered.isObject() && !answered.toObject().isEmpty())
        services->chat().setReplyTo(answered.toObject());
}

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
// handle. Callers learn the outcome from stateChanged and toggleFinished.
void MessageRowController::toggle(const QString &emoji, const QString &focusedPill)
{
    toggleAsync(emoji, focusedPill);
}

// The parameters are taken by value because the coroutine outlives the call, and references to the
// caller's strings could dangle after the wait.
QCoro::Task<> MessageRowController::toggleAsync(QString emoji, QString focusedPill)
{
    QPointer<Services> services = m_area.services();
    const QString me = selfId();
    // One toggle at a time per row, whatever the emoji; a second request is dropped, not queued.
    if (!services || me.isEmpty() || m_toggleInFlight || emoji.isEmpty())
        co_return;
    // Adding needs the right to write; taking one's own reaction back does not.
    if (!mayWrite() && !isMine(emoji))
        co_return;
    // The row may be destroyed while the request is under way, so this guard must be tested after
    // the wait before any member is touched.
    QPointer<MessageRowController> alive(this);
    m_toggleInFlight = true;
    m_pendingEmoji = emoji;
    m_reactionError.clear();
    m_statusText.clear();
    emit stateChanged();
    emit actionsChanged();

    const ReactionToggleResult result =
        co_await toggleReaction(services->api(), services->chat(), m_id, emoji, me);
    if (!alive)
        co_return;
    // An outcome that is neither a failure nor one of the two known words changes no text, but the
    // flags below are still reset.
    if (result.failed) {
        m_reactionError = result.error.isEmpty() ? kReactionFailed : result.error;
    } else if (result.outcome == QLatin1String("removed")) {
        m_statusText = QStringLiteral("Sua reação %1 foi removida.").arg(emoji);
        // Kept only for a removal, since a pill disappears with its last reaction and would take
        // the focus with it.
        m_focusToRestore = focusedPill;
    } else if (result.outcome == QLatin1String("added")) {
        m_statusText = QStringLiteral("Você reagiu com %1.").arg(emoji);
    }
    // Both are reset before the signals, so that handlers reading the state or the menu find the
    // reactions enabled again. toggleFinished comes last, when m_focusToRestore is already
    // settled.
    m_pendingEmoji.clear();
    m_toggleInFlight = false;
    emit stateChanged();
    emit actionsChanged();
    emit toggleFinished();
}

void MessageRowController::forgetFocusToRestore()
{
    if (m_focusToRestore.isEmpty())
        return;
    m_focusToRestore.clear();
    emit stateChanged();
}

void MessageRowController::startEditing()
{
    if (m_editing || !mayEdit() || !mayWrite())
        return;
    m_editing = true;
    emit stateChanged();
}

void MessageRowController::cancelEditing()
{
    if (!m_editing)
        return;
    m_editing = false;
    emit stateChanged();
}

void MessageRowController::saveEdit()
{
    saveEditAsync();
}

// Sends the trimmed text. Text of only spaces is dropped without an error, and so is a save while
// another save or a delete is running.
QCoro::Task<> MessageRowController::saveEditAsync()
{
    QPointer<Services> services = m_area.services();
    const QString content = m_editText.trimmed();
    if (!services || content.isEmpty() || m_busy)
        co_return;
    QPointer<MessageRowController> alive(this);
    m_busy = true;
    m_actionError.clear();
    emit stateChanged();
    const ApiResult result = co_await services->api().updateMessage(m_id, content);
    if (!alive)
        co_return;
    if (result.ok) {
        // The services are held weakly and may have gone during the wait, so they are tested
        // again. The store receives the message as the server returned it, not the typed text.
        if (services)
            services->chat().updateMessage(m_id,
                                           result.body.value(QLatin1String("message")).toObject());
        m_editing = false;
    } else {
        // m_editing stays set on failure, so the editor remains open with its text and the user
        // can try again.
        m_actionError = result.error.isEmpty() ? kEditFailed : result.error;
    }
    m_busy = false;
    emit stateChanged();
}

void MessageRowController::closeConfirm()
{
    // The confirmation cannot be dismissed while a request runs, which keeps it open to show a
    // failure.
    if (m_busy || !m_confirmOpen)
        return;
    m_confirmOpen = false;
    emit stateChanged();
}

void MessageRowController::confirmDelete()
{
    deleteAsync();
}

// On failure the confirmation stays open beside the error, so confirming again repeats the
// request.
QCoro::Task<> MessageRowController::deleteAsync()
{
    QPointer<Services> services = m_area.services();
    if (!services || m_busy)
        co_return;
    QPointer<MessageRowController> alive(this);
    m_busy = true;
    m_actionError.clear();
    emit stateChanged();
    const ApiResult result = co_await services->api().deleteMessage(m_id);
    if (!alive)
        co_return;
    if (result.ok) {
        // Set before the store is told, because dropping the message there can destroy this row;
        // the second `alive` test below exists for the same reason.
        m_confirmOpen = false;
        if (services)
            services->chat().deleteMessage(m_id);
    } else {
        m_actionError = result.error.isEmpty() ? kDeleteFailed : result.error;
    }
    if (!alive)
        co_return;
    m_busy = false;
    emit stateChanged();
}
