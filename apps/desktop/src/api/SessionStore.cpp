#include "SessionStore.h"

#include "ApiClient.h"
#include "ApiLog.h"
#include "Services.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"

#include <QJsonDocument>
#include <QPointer>

namespace {

const QString kAccessToken = QStringLiteral("accessToken");
const QString kRefreshToken = QStringLiteral("refreshToken");
const QString kUser = QStringLiteral("user");
const QString kInvalidSession = QStringLiteral("Sessão inválida");

// A stored token counts only when it is a non-empty text.
std::optional<QString> storedToken(const SecretStorage &secrets, const QString &key)
{
    std::optional<QString> token = secrets.value(key);
    if (token && token->isEmpty())
        return std::nullopt;
    return token;
}

} // namespace

SessionStore::SessionStore(ApiClient &api, KeyValueStorage &storage, SecretStorage &secrets,
                           QObject *parent)
    : QObject(parent), m_api(api), m_storage(storage), m_secrets(secrets)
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

    const std::optional<QString> accessToken = storedToken(m_secrets, kAccessToken);
    const std::optional<QString> refreshToken = storedToken(m_secrets, kRefreshToken);
    if (accessToken && refreshToken) {
        m_tokens = QJsonObject{{kAccessToken, *accessToken},
                               {kRefreshToken, *refreshToken},
                               {QStringLiteral("expiresIn"), 900}};
        m_hasTokens = true;
    }

    m_isAuthenticated = m_hasUser && m_hasTokens;
    m_isHydrating = m_hasTokens;
}

SessionStore *SessionStore::create(QQmlEngine *engine, QJSEngine *)
{
    return &Services::of(engine)->session();
}

QString SessionStore::accessToken() const
{
    return m_tokens.value(kAccessToken).toString();
}

QVariant SessionStore::userValue() const
{
    return m_hasUser ? QVariant(m_user.toVariantMap()) : QVariant();
}

QVariant SessionStore::tokensValue() const
{
    return m_hasTokens ? QVariant(m_tokens.toVariantMap()) : QVariant();
}

void SessionStore::login(const QJsonObject &user, const QJsonObject &tokens)
{
    m_secrets.setValue(kAccessToken, tokens.value(kAccessToken).toString());
    m_secrets.setValue(kRefreshToken, tokens.value(kRefreshToken).toString());
    m_storage.setValue(kUser,
                       QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact)));
    m_user = user;
    m_hasUser = true;
    m_tokens = tokens;
    m_hasTokens = true;
    m_isAuthenticated = true;
    m_isHydrating = false;
    emit changed();
}

void SessionStore::logout()
{
    clear();
    emit changed();
}

void SessionStore::updateUser(const QJsonObject &partial)
{
    if (!m_isAuthenticated || !m_hasUser)
        return;
    for (auto it = partial.begin(); it != partial.end(); ++it)
        m_user.insert(it.key(), it.value());
    m_storage.setValue(kUser,
                       QString::fromUtf8(QJsonDocument(m_user).toJson(QJsonDocument::Compact)));
    emit changed();
}

QCoro::Task<> SessionStore::restore()
{
    QPointer<SessionStore> self(this);
    const ApiResult result = co_await m_api.getMe();
    if (!self)
        co_return;

    const QJsonValue user = result.body.value(kUser);
    if (result.ok && user.isObject()) {
        m_user = user.toObject();
        m_hasUser = true;
        m_storage.setValue(kUser,
                           QString::fromUtf8(QJsonDocument(m_user).toJson(QJsonDocument::Compact)));
        m_isAuthenticated = true;
        m_isHydrating = false;
        emit changed();
        co_return;
    }

    const QString reason = result.ok ? kInvalidSession : result.error;
    qCInfo(lcApi) << "Stored session not confirmed:" << reason;
    clear();
    emit changed();
}

void SessionStore::clear()
{
    m_secrets.remove(kAccessToken);
    m_secrets.remove(kRefreshToken);
    m_storage.remove(kUser);
    m_user = {};
    m_tokens = {};
    m_hasUser = false;
    m_hasTokens = false;
    m_isAuthenticated = false;
    m_isHydrating = false;
}
