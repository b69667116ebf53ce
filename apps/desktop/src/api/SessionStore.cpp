#include "SessionStore.h"

#include "ApiClient.h"
#include "ApiLog.h"
#include "SessionTokens.h"
#include "platform/KeyValueStorage.h"

#include <QJsonDocument>
#include <QPointer>

namespace {

const QString kUser = QStringLiteral("user");
const QString kInvalidSession = QStringLiteral("Sessão inválida");

// No answer about the session: the server was not reached, or it failed or was too busy to
// answer. Anything else is an answer.
bool isWithoutAnswer(const ApiResult &result)
{
    return result.status == 0 || result.status >= 500 || result.status == 408
        || result.status == 429;
}

} // namespace

SessionStore::SessionStore(ApiClient &api, KeyValueStorage &storage,
                           std::unique_ptr<RetryTimer> retryTimer, QObject *parent)
    : QObject(parent), m_api(api), m_tokens(api.tokens()), m_storage(storage),
      m_retryTimer(retryTimer ? std::move(retryTimer) : std::make_unique<QtRetryTimer>())
{
    if (const std::optional<QString> stored = m_storage.value(kUser)) {
        const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
        if (doc.isObject()) {
            m_user = doc.object();
            m_hasUser = true;
        } else {
            qCWarning(lcApi) << "Stored user is not a JSON object; ignoring it";
        }
    }

    m_isAuthenticated = m_hasUser && m_tokens.hasPair();
    m_isHydrating = m_tokens.hasPair();

    // A renewal by the request pipeline changes the pair; observers see it at once. A pair the
    // pipeline removed (a renewal that failed) leaves nobody signed in.
    connect(&m_tokens, &SessionTokens::changed, this, [this] {
        if (m_tokens.isEmpty())
            forget();
        emit changed();
    });
}

SessionStore::~SessionStore() = default;

QJsonObject SessionStore::tokens() const
{
    return m_tokens.pair();
}

bool SessionStore::hasTokens() const
{
    return m_tokens.hasPair();
}

quint64 SessionStore::sessionGeneration() const
{
    return m_tokens.generation();
}

QString SessionStore::accessToken() const
{
    return hasTokens() ? m_tokens.accessToken() : QString();
}

QVariant SessionStore::userValue() const
{
    return m_hasUser ? QVariant(m_user.toVariantMap()) : QVariant();
}

QVariant SessionStore::tokensValue() const
{
    return hasTokens() ? QVariant(tokens().toVariantMap()) : QVariant();
}

void SessionStore::storeUser()
{
    m_storage.setValue(kUser,
                       QString::fromUtf8(QJsonDocument(m_user).toJson(QJsonDocument::Compact)));
}

void SessionStore::login(const QJsonObject &user, const QJsonObject &tokens)
{
    m_retryTimer->cancel();
    m_restoreWaiting = false;
    m_user = user;
    m_hasUser = true;
    storeUser();
    m_isAuthenticated = true;
    m_isHydrating = false;
    {
        // One notification for the whole sign-in.
        const QSignalBlocker quiet(this);
        m_tokens.begin(tokens);
    }
    emit changed();
}

void SessionStore::logout()
{
    {
        // One notification for the whole sign-out.
        const QSignalBlocker quiet(this);
        clear();
    }
    emit changed();
}

void SessionStore::updateUser(const QJsonObject &partial)
{
    if (!m_isAuthenticated || !m_hasUser)
        return;
    for (auto it = partial.begin(); it != partial.end(); ++it)
        m_user.insert(it.key(), it.value());
    storeUser();
    emit changed();
}

QCoro::Task<> SessionStore::restore()
{
    QPointer<SessionStore> self(this);
    m_retryTimer->cancel();
    // The answer is for this session only: a sign-out or a new sign-in meanwhile wins.
    const quint64 generation = m_tokens.generation();
    const ApiResult result = co_await m_api.getMe();
    if (!self || generation != m_tokens.generation() || !m_isHydrating)
        co_return;

    const QJsonValue user = result.body.value(kUser);
    if (result.ok && user.isObject()) {
        m_user = user.toObject();
        m_hasUser = true;
        storeUser();
        m_isAuthenticated = true;
        m_isHydrating = false;
        m_restoreWaiting = false;
        m_restoreBackoff.reset();
        emit changed();
        co_return;
    }

    // A 401 whose renewal got no answer leaves the pair stored: nothing proved it invalid.
    const bool renewalUnanswered = result.status == 401 && m_tokens.hasPair();
    if (!result.ok && (isWithoutAnswer(result) || renewalUnanswered)) {
        const int delay = m_restoreBackoff.next();
        qCInfo(lcApi).noquote() << "Stored session not confirmed yet:" << result.error
                                << QStringLiteral("(next try in %1 s)").arg(delay / 1000);
        m_retryTimer->start(delay, [this] { restore(); });
        if (!m_restoreWaiting) {
            m_restoreWaiting = true;
            emit changed();
        }
        co_return;
    }

    const QString reason = result.ok ? kInvalidSession : result.error;
    qCInfo(lcApi) << "Stored session not confirmed:" << reason;
    logout();
}

void SessionStore::clear()
{
    m_tokens.clear();
    forget();
}

void SessionStore::forget()
{
    m_retryTimer->cancel();
    m_restoreBackoff.reset();
    m_storage.remove(kUser);
    m_user = {};
    m_hasUser = false;
    m_isAuthenticated = false;
    m_isHydrating = false;
    m_restoreWaiting = false;
}
