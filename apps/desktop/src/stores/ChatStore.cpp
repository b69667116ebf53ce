/*
 * Holds the chat state in list models and turns server records into row edits on them. Whole lists
 * are first filtered down to JSON objects and compared with what is stored, so an identical list
 * causes no signal. m_messageIds mirrors the ids in m_messages and answers "is it here" without a
 * scan, which is why code that adds or removes message rows must update both. The private edit
 * helpers only report whether something changed; their public callers emit changed() after the
 * rows and the id set agree again.
 */
#include "ChatStore.h"

#include "StoresLog.h"

Q_LOGGING_CATEGORY(lcStores, "veskar.stores")

namespace {
const QString kId = QStringLiteral("id");
const QString kUserId = QStringLiteral("userId");
const QString kChannelId = QStringLiteral("channelId");
const QString kMessageId = QStringLiteral("messageId");
const QString kEmoji = QStringLiteral("emoji");
const QString kReactions = QStringLiteral("reactions");

// Drops entries that are not objects and keeps the order of the rest. One warning gives the total,
// so a badly broken list does not flood the log. `what` is used only in that warning.
QList<QJsonObject> objectsOf(const QJsonArray &array, const char *what)
{
    QList<QJsonObject> list;
    list.reserve(array.size());
    int skipped = 0;
    for (const QJsonValue &value : array) {
        if (value.isObject())
            list.append(value.toObject());
        else
            ++skipped;
    }
    if (skipped > 0)
        qCWarning(lcStores) << "skipped" << skipped << "entries of" << what
                            << "that are not records";
    return list;
}

// A missing field and a value that is not a string both give an empty string. A numeric id
// therefore counts as no id, and callers test isEmpty() for both cases.
QString idOf(const QJsonObject &record, const QString &field)
{
    return record.value(field).toString();
}
} // namespace

ChatStore::ChatStore(QObject *parent)
    : QObject(parent),
      m_channels({"id", "name", "type", "topic", "categoryId", "permissions"}, {"id"}),
      m_categories({"id", "name"}, {"id"}),
      m_messages({"id", "channelId", "authorId", "author", "content", "createdAt", "editedAt",
                  "replyTo", "reactions"},
                 {"id"}),
      m_users({"id", "username", "displayName", "avatar", "banner", "bio", "customStatus", "status",
               "role", "badges", "createdAt", "nameFont", "nameColor", "nameEffect",
               "profileAccent", "serverMuted", "serverDeafened", "blockedAt"},
              {"id"}),
      m_voicePresence({"userId", "channelId", "muted", "sharing"}, {"userId", "channelId"}),
      m_typingUsers({"channelId", "userId", "username"}, {"userId", "channelId"})
{
}

QVariant ChatStore::replyToValue() const
{
    // A nullptr variant reaches QML as null, whereas a default QVariant would arrive as undefined
    // and fail a `=== null` test.
    return m_hasReplyTo ? QVariant(m_replyTo.toVariantMap()) : QVariant::fromValue(nullptr);
}

QJsonObject ChatStore::channel(const QString &channelId) const
{
    // A linear scan; should two records share an id, the first one wins.
    for (const QJsonObject &c : channels()) {
        if (idOf(c, kId) == channelId)
            return c;
    }
    return {};
}

QJsonObject ChatStore::user(const QString &userId) const
{
    for (const QJsonObject &u : users()) {
        if (idOf(u, kId) == userId)
            return u;
    }
    return {};
}

void ChatStore::setChannels(const QJsonArray &channels)
{
    const QList<QJsonObject> list = objectsOf(channels, "channels");
    // The comparison includes the order, so the same channels in another order count as a change.
    // The current channel stays selected even when the new list no longer holds it.
    if (list == m_channels.records())
        return;
    m_channels.setRecords(list);
    emit changed();
}

void ChatStore::setCategories(const QJsonArray &categories)
{
    const QList<QJsonObject> list = objectsOf(categories, "categories");
    if (list == m_categories.records())
        return;
    m_categories.setRecords(list);
    emit changed();
}

void ChatStore::setCurrentChannel(const QString &channelId)
{
    if (channelId == m_currentChannelId)
        return;
    m_currentChannelId = channelId;
    // Rows and ids are emptied together. An id left behind would make addMessage ignore that
    // message when the channel is opened again.
    m_messages.removeRows(0, m_messages.count() - 1);
    m_messageIds.clear();
    m_replyTo = {};
    m_hasReplyTo = false;
    emit changed();
}

void ChatStore::rebuildMessageIds()
{
    m_messageIds.clear();
    // A record without an id puts the empty string into the set. That is why editMessages and
    // deleteMessage refuse an empty id before they look it up.
    for (const QJsonObject &m : messages())
        m_messageIds.insert(idOf(m, kId));
}

void ChatStore::setMessages(const QJsonArray &messages)
{
    const QList<QJsonObject> list = objectsOf(messages, "messages");
    if (list == m_messages.records())
        return;
    m_messages.setRecords(list);
    // The set has to match the new rows before changed() goes out, since a listener may call back
    // into addMessage or updateMessage.
    rebuildMessageIds();
    emit changed();
}

void ChatStore::addMessage(const QJsonObject &message)
{
    const QString id = idOf(message, kId);
    if (id.isEmpty()) {
        qCWarning(lcStores) << "ignored a message without an id";
        return;
    }
    if (m_messageIds.contains(id))
        return;
    m_messageIds.insert(id);
    m_messages.append(message);
    emit changed();
}

// Walks the server's list once, with `next` marking where its following message belongs. Example:
// shown [a, b, c, x] with x in `since.arrived`, server [z, a, c, d]. z waits in `older`; a is
// found and z goes before it; c is found and b between them is removed; d is inserted after c. The
// result is [z, a, c, d, x].
void ChatStore::mergeMessages(const QJsonArray &latest, const MessagesSince &since)
{
    // The server's list without records lacking an id, repeated ids, or messages deleted here
    // meanwhile.
    QList<QJsonObject> incoming;
    QSet<QString> incomingIds;
    for (const QJsonObject &m : objectsOf(latest, "messages")) {
        const QString id = idOf(m, kId);
        if (id.isEmpty() || incomingIds.contains(id) || since.removed.contains(id))
            continue;
        incomingIds.insert(id);
        incoming.append(m);
    }
    // Finds the current row of an id, or -1. It is looked up afresh for each listed message
    // because earlier inserts and removals shift the rows.
    const auto rowOf = [this](const QString &id) {
        if (!m_messageIds.contains(id))
            return -1;
        const QList<QJsonObject> &list = messages();
        for (int row = 0; row < list.size(); ++row) {
            if (idOf(list.at(row), kId) == id)
                return row;
        }
        return -1;
    };
    bool changedAny = false;
    const auto insertAt = [&](int row, const QJsonObject &m) {
        m_messages.insert(row, m);
        m_messageIds.insert(idOf(m, kId));
        changedAny = true;
    };

    QList<QJsonObject> older; // listed before the first message shown here
    int next = -1;            // the row after the last placed message of the server's list
    for (const QJsonObject &m : std::as_const(incoming)) {
        const QString id = idOf(m, kId);
        int row = rowOf(id);
        if (row < 0) {
            // Until a listed message is found among the shown ones there is no position to insert
            // at, so unknown ones wait in `older`. Afterwards each goes to `next`, which then
            // moves on by one.
            if (next < 0)
                older.append(m);
            else
                insertAt(next++, m);
            continue;
        }
        // Shown messages between two listed ones are no longer on the server.
        for (int r = row - 1; next >= 0 && r >= next; --r) {
            const QString shownId = idOf(messages().at(r), kId);
            if (incomingIds.contains(shownId) || since.arrived.contains(shownId))
                continue;
            m_messages.removeRows(r, r);
            m_messageIds.remove(shownId);
            --row;
            changedAny = true;
        }
        // `row` advances with each insert, so it still points at the matched message afterwards
        // and the waiting ones keep the server's order.
        for (const QJsonObject &o : std::as_const(older))
            insertAt(row++, o);
        older.clear();
        // An edit or reaction made after the request went out is newer than the listed copy, so
        // that copy must not overwrite it.
        if (!since.changed.contains(id) && messages().at(row) != m) {
            m_messages.replace(row, m);
            changedAny = true;
        }
        next = row + 1;
    }
    if (!older.isEmpty()) {
        // Nothing shown is listed: the list is newer than what is shown and older than what
        // arrived meanwhile.
        int row = int(messages().size());
        // The first message that arrived meanwhile marks the insertion point; without one it is
        // the end. Shown [p, q, x] with x arrived and listed [m, n] gives [p, q, m, n, x].
        for (int r = 0; r < messages().size(); ++r) {
            if (since.arrived.contains(idOf(messages().at(r), kId))) {
                row = r;
                break;
            }
        }
        for (const QJsonObject &o : std::as_const(older))
            insertAt(row++, o);
    }
    if (changedAny)
        emit changed();
}

// Runs `edit` on a copy of each matching record and replaces the row only when the result differs.
// The scan does not stop at the first match because setMessages accepts repeated ids. `fields`
// must name what `edit` may touch, as it is passed on to the model with the new record. Emitting
// changed() is left to the caller.
bool ChatStore::editMessages(const QString &messageId,
                             const std::function<QJsonObject(const QJsonObject &)> &edit,
                             const QStringList &fields)
{
    if (messageId.isEmpty() || !m_messageIds.contains(messageId))
        return false;
    bool changedAny = false;
    const QList<QJsonObject> &list = messages();
    for (int row = 0; row < list.size(); ++row) {
        if (idOf(list.at(row), kId) != messageId)
            continue;
        const QJsonObject edited = edit(list.at(row));
        if (edited == list.at(row))
            continue;
        m_messages.replace(row, edited, fields);
        changedAny = true;
    }
    return changedAny;
}

void ChatStore::updateMessage(const QString &messageId, const QJsonObject &partial)
{
    // Fields absent from `partial` keep their value, while a JSON null in it is stored as null.
    // With stored {content: "a", editedAt: null}, the partial {content: "b"} changes the content
    // alone.
    const bool changedAny = editMessages(
        messageId,
        [&partial](const QJsonObject &stored) {
            QJsonObject merged = stored;
            for (auto it = partial.begin(); it != partial.end(); ++it)
                merged.insert(it.key(), it.value());
            return merged;
        },
        partial.keys());
    if (!changedAny)
        return;
    // A partial record may in principle carry another id.
    if (partial.contains(kId) && idOf(partial, kId) != messageId)
        rebuildMessageIds();
    emit changed();
}

void ChatStore::deleteMessage(const QString &messageId)
{
    if (messageId.isEmpty() || !m_messageIds.contains(messageId))
        return;
    const QList<QJsonObject> &list = messages();
    // Backwards, because removing a row shifts the later ones up and a forward loop would skip the
    // next record.
    for (int row = int(list.size()) - 1; row >= 0; --row) {
        if (idOf(list.at(row), kId) == messageId)
            m_messages.removeRows(row, row);
    }
    m_messageIds.remove(messageId);
    emit changed();
}

void ChatStore::setUsers(const QJsonArray &users)
{
    const QList<QJsonObject> list = objectsOf(users, "users");
    if (list == m_users.records())
        return;
    m_users.setRecords(list);
    emit changed();
}

// Sets one string field on the records of that user; an unknown or empty id changes nothing and
// creates no record. A field that is missing compares as undefined, which differs even from an
// empty string, so it is still written.
bool ChatStore::editUsers(const QString &userId, const QString &field, const QString &value)
{
    bool changedAny = false;
    const QList<QJsonObject> &list = users();
    for (int row = 0; row < list.size(); ++row) {
        if (userId.isEmpty() || idOf(list.at(row), kId) != userId)
            continue;
        if (list.at(row).value(field) == QJsonValue(value))
            continue;
        QJsonObject edited = list.at(row);
        edited.insert(field, value);
        m_users.replace(row, edited, {field});
        changedAny = true;
    }
    return changedAny;
}

void ChatStore::updateUserStatus(const QString &userId, const QString &status)
{
    if (editUsers(userId, QStringLiteral("status"), status))
        emit changed();
}

void ChatStore::updateUserRole(const QString &userId, const QString &role)
{
    if (editUsers(userId, QStringLiteral("role"), role))
        emit changed();
}

void ChatStore::setVoicePresence(const QJsonArray &members)
{
    const QList<QJsonObject> list = objectsOf(members, "voice presence");
    if (list == voicePresence())
        return;
    m_voicePresence.setRecords(list);
    emit changed();
}

void ChatStore::setTyping(const QJsonObject &typingUser, bool typing)
{
    const QJsonValue userId = typingUser.value(kUserId);
    const QJsonValue channelId = typingUser.value(kChannelId);
    // Both values must be strings, as they are compared below as the identity of the entry.
    if (!userId.isString() || !channelId.isString()) {
        qCWarning(lcStores) << "ignored a typing notice without userId and channelId";
        return;
    }
    bool changedAny = false;
    const QList<QJsonObject> &list = typingUsers();
    // The old entry goes first whether typing starts or stops. A repeated start is therefore
    // always a change, while a stop for someone not listed emits nothing.
    for (int row = int(list.size()) - 1; row >= 0; --row) {
        if (list.at(row).value(kUserId) == userId && list.at(row).value(kChannelId) == channelId) {
            m_typingUsers.removeRows(row, row);
            changedAny = true;
        }
    }
    if (typing) {
        m_typingUsers.append(typingUser);
        changedAny = true;
    }
    if (changedAny)
        emit changed();
}

void ChatStore::addReaction(const QJsonObject &reaction)
{
    // All four are required: the message id finds the row, the reaction id finds the copy to
    // replace, and removeReaction later matches by user and emoji.
    for (const QString &field : {kId, kMessageId, kUserId, kEmoji}) {
        if (idOf(reaction, field).isEmpty()) {
            qCWarning(lcStores).noquote() << "ignored a reaction without" << field;
            return;
        }
    }
    const QJsonValue reactionId = reaction.value(kId);
    const bool changedAny =
        editMessages(idOf(reaction, kMessageId),
                     [&](const QJsonObject &stored) {
                         // Rebuilds the array without the reaction of the same id and appends the
                         // new one: with [r1, r2], an arriving r1 gives [r2, r1]. If the same
                         // record is already last, the result equals the stored message and no
                         // signal follows. A message without reactions starts from an empty array.
                         QJsonArray kept;
                         for (const QJsonValue &r : stored.value(kReactions).toArray()) {
                             if (r.toObject().value(kId) != reactionId)
                                 kept.append(r);
                         }
                         kept.append(reaction);
                         QJsonObject edited = stored;
                         edited.insert(kReactions, kept);
                         return edited;
                     },
                     {kReactions});
    if (changedAny)
        emit changed();
}

void ChatStore::removeReaction(const QJsonObject &reaction)
{
    const QJsonValue userId = reaction.value(kUserId);
    const QJsonValue emoji = reaction.value(kEmoji);
    const bool changedAny =
        editMessages(idOf(reaction, kMessageId),
                     [&](const QJsonObject &stored) {
                         QJsonArray kept;
                         for (const QJsonValue &r : stored.value(kReactions).toArray()) {
                             const QJsonObject o = r.toObject();
                             // User and emoji must both match; the same user's other emoji and
                             // other users' same emoji stay. A notice without a message id is
                             // turned away by editMessages.
                             if (!(o.value(kUserId) == userId && o.value(kEmoji) == emoji))
                                 kept.append(r);
                         }
                         QJsonObject edited = stored;
                         edited.insert(kReactions, kept);
                         return edited;
                     },
                     {kReactions});
    if (changedAny)
        emit changed();
}

void ChatStore::setReplyTo(const QJsonObject &message)
{
    // An empty object clears the target. The message is kept as a copy, so later edits to it in
    // the list do not reach the reply target.
    const bool has = !message.isEmpty();
    if (has == m_hasReplyTo && message == m_replyTo)
        return;
    m_replyTo = message;
    m_hasReplyTo = has;
    emit changed();
}
