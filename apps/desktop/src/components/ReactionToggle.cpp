/*
 * Flips one user's reaction on a message through the server. The coroutine claims a key in a
 * program-wide set, lets the chat store decide between adding and removing, waits for the server,
 * and changes the store only after a successful answer. The key is released at the end, whether
 * the request succeeded or failed.
 */
#include "ReactionToggle.h"

#include "api/ApiClient.h"
#include "api/Records.h"
#include "stores/ChatStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>

namespace {
// Toggles running anywhere in the program, by key.
QSet<QString> &runningToggles()
{
    static QSet<QString> keys;
    return keys;
}

// Read from the store, not from a row's copy of the message.
bool hasReaction(const ChatStore &chat, const QString &messageId, const QString &emoji,
                 const QString &userId)
{
    // A message the store does not hold counts as having no reaction, so the toggle takes the
    // adding path.
    for (const QJsonObject &message : chat.messages()) {
        if (records::field(message, "id") == messageId)
            return records::hasReaction(message, emoji, userId);
    }
    return false;
}
} // namespace

QCoro::Task<ReactionToggleResult> toggleReaction(ApiClient &api, ChatStore &chat,
                                                 const QString &messageId, const QString &emoji,
                                                 const QString &userId)
{
    // JSON quoting keeps the three parts apart, so different triples cannot join into the same
    // key.
    const QString key = QString::fromUtf8(
        QJsonDocument(QJsonArray{messageId, emoji, userId}).toJson(QJsonDocument::Compact));
    // Nothing suspends between this test and the insert, so a second toggle on the same thread
    // cannot slip in between.
    if (runningToggles().contains(key))
        co_return ReactionToggleResult{};
    runningToggles().insert(key);
    // The store may be destroyed while the request is waiting, hence the checks after each wait.
    // The string parameters are references, so the caller must keep them alive until the task
    // ends.
    QPointer<ChatStore> store(&chat);

    ReactionToggleResult result;
    if (hasReaction(chat, messageId, emoji, userId)) {
        const ApiResult answer = co_await api.removeReaction(messageId, emoji);
        if (answer.ok) {
            if (store)
                store->removeReaction(QJsonObject{{QStringLiteral("messageId"), messageId},
                                                  {QStringLiteral("emoji"), emoji},
                                                  {QStringLiteral("userId"), userId}});
            result.outcome = QStringLiteral("removed");
        } else {
            result = {{}, true, answer.error};
        }
    } else {
        const ApiResult answer = co_await api.addReaction(messageId, emoji);
        if (answer.ok) {
            if (store)
                store->addReaction(answer.body.value(QLatin1String("reaction")).toObject());
            result.outcome = QStringLiteral("added");
        } else {
            result = {{}, true, answer.error};
        }
    }
    // Both branches must reach this line: a key left in the set would block that reaction until
    // the program ends.
    runningToggles().remove(key);
    co_return result;
}
