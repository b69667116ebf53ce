/*
 * Holds the composer's text, sends it to the open channel and tells others when the user types.
 * The chat and session stores drive storeChanged(), which compares their state with the copies
 * kept here and emits signals just for what differs. Typed text comes in through edit(), which
 * limits it and schedules the stop notice. sendAsync() then posts the text and, on success, clears
 * it together with the reply held in the chat store.
 */
#include "MessageInputController.h"

#include "Services.h"
#include "api/ApiClient.h"
#include "api/Records.h"
#include "api/RetryTimer.h"
#include "api/SessionStore.h"
#include "realtime/RealtimeClient.h"
#include "stores/ChatStore.h"

#include <QQmlEngine>

namespace {
const QString kSendFailed = QStringLiteral("Não foi possível enviar a mensagem.");

using records::field;
} // namespace

MessageInputController::MessageInputController(QObject *parent)
    : QObject(parent), m_stopTimer(std::make_unique<QtRetryTimer>())
{
}

// A pending stop notice goes with the composer, unsent.
MessageInputController::~MessageInputController() = default;

void MessageInputController::setStopTimer(std::unique_ptr<RetryTimer> timer)
{
    m_stopTimer = std::move(timer);
}

void MessageInputController::componentComplete()
{
    if (!m_services) {
        if (QQmlEngine *engine = qmlEngine(this))
            setServices(Services::of(engine));
    }
}

void MessageInputController::setServices(Services *services)
{
    // Taking services once keeps the connections below from being made twice.
    if (m_services || !services)
        return;
    m_services = services;
    connect(&services->chat(), &ChatStore::changed, this, &MessageInputController::storeChanged);
    connect(&services->session(), &SessionStore::changed, this,
            &MessageInputController::storeChanged);
    // Picks up the state the stores already have, since their next change may be long in coming.
    storeChanged();
}

QString MessageInputController::selfId() const
{
    return m_services ? field(m_services->session().user(), "id") : QString();
}

// Gives an empty object without services or an open channel, which hasChannel() reads as no
// channel.
QJsonObject MessageInputController::currentChannel() const
{
    if (!m_services)
        return {};
    const ChatStore &chat = m_services->chat();
    return chat.currentChannelId().isEmpty() ? QJsonObject() : chat.channel(chat.currentChannelId());
}

// The store tells of every change; only those the composer shows are passed on.
void MessageInputController::storeChanged()
{
    if (!m_services)
        return;
    const ChatStore &chat = m_services->chat();
    const QJsonObject channel = currentChannel();
    // The whole record is compared, so a rename or a changed permission of the same channel is
    // passed on too.
    if (channel != m_channel) {
        m_channel = channel;
        emit channelChanged();
        emit stateChanged();
    }
    const QJsonObject reply = chat.replyTo();
    if (reply != m_reply) {
        m_reply = reply;
        emit replyChanged();
    }

    const QString channelId = chat.currentChannelId();
    const QString me = selfId();
    QStringList names;
    for (const QJsonObject &entry : chat.typingUsers()) {
        // Leaves out typing in other channels and the user's own entry. With no channel open
        // nothing passes, and the line falls back to a blank.
        if (channelId.isEmpty() || field(entry, "channelId") != channelId
            || field(entry, "userId") == me)
            continue;
        names << field(entry, "username");
    }
    const QString typing = names.isEmpty()
        ? QStringLiteral(" ")
        : names.join(QStringLiteral(", "))
            + (names.size() == 1 ? QStringLiteral(" está digitando…")
                                 : QStringLiteral(" estão digitando…"));
    if (typing != m_typingText) {
        m_typingText = typing;
        emit typingChanged();
    }
}

bool MessageInputController::canSend() const
{
    // Looks at the text and the running send alone; sendAsync() also requires a channel and the
    // right to write.
    return !m_text.trimmed().isEmpty() && !m_sending;
}

bool MessageInputController::hasChannel() const
{
    return !m_channel.isEmpty();
}

bool MessageInputController::mayWrite() const
{
    return records::channelAllows(m_channel, QStringLiteral("canSendMessages"));
}

QString MessageInputController::placeholder() const
{
    return QStringLiteral("Mensagem em #") + field(m_channel, "name");
}

bool MessageInputController::replying() const
{
    return !m_reply.isEmpty();
}

QString MessageInputController::replyAuthor() const
{
    return records::displayNameOf(m_reply.value(QLatin1String("author")).toObject());
}

QString MessageInputController::replyContent() const
{
    return field(m_reply, "content");
}

QString MessageInputController::typingText() const
{
    return m_typingText;
}

void MessageInputController::edit(const QString &text)
{
    QString kept = text.left(kMaxLength);
    // A cut must not leave half of a character made of two code units.
    if (kept.size() == kMaxLength && kept.back().isHighSurrogate())
        kept.chop(1);
    // Typing beyond a full field gives the same kept text, so nothing counts as changed and no
    // typing notice goes out.
    if (kept == m_text) {
        if (kept != text)
            emit textChanged(); // the field shows the cut text again
        return;
    }
    m_text = kept;
    emit textChanged();
    emit stateChanged();

    const QString channelId = m_services ? m_services->chat().currentChannelId() : QString();
    if (channelId.isEmpty())
        return;
    RealtimeClient &realtime = m_services->realtime();
    realtime.startTyping(channelId);
    // The callback holds a guarded pointer because the client may be gone when the timer fires.
    // The channel id is copied, so the stop notice goes to the channel that was typed in, even
    // after a switch.
    QPointer<RealtimeClient> target(&realtime);
    m_stopTimer->start(kTypingStopMs, [target, channelId] {
        if (target)
            target->stopTyping(channelId);
    });
}

void MessageInputController::send()
{
    sendAsync();
}

QCoro::Task<> MessageInputController::sendAsync()
{
    const QString content = m_text.trimmed();
    QPointer<Services> services = m_services;
    // m_sending stops a second call, such as a double press, from posting the same text twice.
    if (!services || content.isEmpty() || m_sending || m_channel.isEmpty() || !mayWrite())
        co_return;
    // Kept from before the wait, as the user may open another channel before the answer comes.
    const QString channelId = field(m_channel, "id");
    QPointer<MessageInputController> alive(this);
    m_sending = true;
    m_error.clear();
    emit stateChanged();
    const ApiResult result =
        co_await services->api().sendMessage(content, channelId, field(m_reply, "id"));
    // The composer and the services can go separately during the wait, so each has its own test.
    if (!alive)
        co_return;
    if (result.ok) {
        // The message itself shows when its realtime notice arrives.
        m_text.clear();
        emit textChanged();
        if (services) {
            services->chat().setReplyTo({});
            services->realtime().stopTyping(channelId);
        }
        emit sent();
    } else {
        // Text and reply are left as they were, so the user can send again.
        m_error = result.error.isEmpty() ? kSendFailed : result.error;
    }
    // Lowered after both outcomes, so the signal below announces sending, canSend and error
    // together.
    m_sending = false;
    emit stateChanged();
}

void MessageInputController::cancelReply()
{
    // m_reply is not touched here; it follows through storeChanged() when the store reports the
    // change.
    if (m_services)
        m_services->chat().setReplyTo({});
}
