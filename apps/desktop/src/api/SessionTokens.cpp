/*
 * Reads and writes the two tokens through SecretStorage, treating an absent one as an empty
 * string. m_record keeps the sign-in answer and pair() lays the current tokens over it, so renew()
 * need not touch it. begin() and clear() advance the generation before changed() goes out, so an
 * observer that compares it already sees the new value.
 */
#include "SessionTokens.h"

#include "platform/SecretStorage.h"

namespace {
const QString kAccessToken = QStringLiteral("accessToken");
const QString kRefreshToken = QStringLiteral("refreshToken");
const QString kExpiresIn = QStringLiteral("expiresIn");
constexpr int kDefaultExpiresIn = 900;
} // namespace

SessionTokens::SessionTokens(SecretStorage &secrets, QObject *parent)
    : QObject(parent), m_secrets(secrets), m_record{{kExpiresIn, kDefaultExpiresIn}}
{
}

QString SessionTokens::accessToken() const
{
    return m_secrets.value(kAccessToken).value_or(QString());
}

QString SessionTokens::refreshToken() const
{
    return m_secrets.value(kRefreshToken).value_or(QString());
}

bool SessionTokens::hasPair() const
{
    return !accessToken().isEmpty() && !refreshToken().isEmpty();
}

bool SessionTokens::isEmpty() const
{
    return accessToken().isEmpty() && refreshToken().isEmpty();
}

QJsonObject SessionTokens::pair() const
{
    if (!hasPair())
        return {};
    QJsonObject pair = m_record;
    pair.insert(kAccessToken, accessToken());
    pair.insert(kRefreshToken, refreshToken());
    return pair;
}

void SessionTokens::begin(const QJsonObject &tokens)
{
    m_secrets.setValue(kAccessToken, tokens.value(kAccessToken).toString());
    m_secrets.setValue(kRefreshToken, tokens.value(kRefreshToken).toString());
    m_record = tokens;
    ++m_generation;
    emit changed();
}

void SessionTokens::renew(const QString &accessToken, const QString &refreshToken)
{
    m_secrets.setValue(kAccessToken, accessToken);
    if (!refreshToken.isEmpty())
        m_secrets.setValue(kRefreshToken, refreshToken);
    emit changed();
}

void SessionTokens::clear()
{
    // Read before the removals, because afterwards the pair is always empty. Clearing an empty
    // store still advances the generation, which turns away work in flight, but emits nothing.
    const bool had = !isEmpty();
    m_secrets.remove(kAccessToken);
    m_secrets.remove(kRefreshToken);
    m_record = {{kExpiresIn, kDefaultExpiresIn}};
    ++m_generation;
    if (had)
        emit changed();
}
