/*
 * Builds and checks compact HS256 tokens. Signing encodes header and claims, then appends an HMAC
 * over that exact text. Verification goes the other way and reads the claims only once the
 * signature matches.
 */
#include "voice/Jwt.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QList>
#include <QMessageAuthenticationCode>

#include <sodium.h>

namespace jwt {

namespace {

// With exp 1000 a token is accepted up to second 1060; with nbf 1000 it is accepted from 940.
constexpr qint64 kLeewaySeconds = 60;

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray hmac(const QByteArray &data, const QByteArray &secret)
{
    return QMessageAuthenticationCode::hash(data, secret, QCryptographicHash::Sha256);
}

std::optional<QJsonObject> decodePart(const QByteArray &part)
{
    // Without the abort option, invalid characters would be skipped instead of failing the part.
    const auto decoded = QByteArray::fromBase64Encoding(
        part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Lets each failed check record its reason and return nullopt in one statement; `why` may be null.
std::optional<QJsonObject> reject(QString *why, const char *reason)
{
    if (why)
        *why = QString::fromLatin1(reason);
    return std::nullopt;
}

} // namespace

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray signHs256(const QJsonObject &claims, const QByteArray &secret)
{
    const QByteArray signingInput
        = base64Url(compact({{"alg", "HS256"}, {"typ", "JWT"}})) + '.' + base64Url(compact(claims));
    return signingInput + '.' + base64Url(hmac(signingInput, secret));
}

std::optional<QJsonObject> verifyHs256(const QByteArray &token, const QByteArray &secret,
                                       qint64 nowSeconds, QString *why)
{
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3)
        return reject(why, "not a compact JWT");
    // The algorithm is fixed here, so a token cannot choose another, such as "none".
    const auto header = decodePart(parts.at(0));
    if (!header || header->value("alg").toString() != QLatin1String("HS256"))
        return reject(why, "unsupported header");

    const auto signature = QByteArray::fromBase64Encoding(
        parts.at(2), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // Computed over the text as received, so the issuer's key order and spacing do not matter.
    const QByteArray expected = hmac(parts.at(0) + '.' + parts.at(1), secret);
    // Sizes are compared first because sodium_memcmp reads the same length from both. An empty
    // third part, as in "a.b.", fails here.
    if (!signature || signature.decoded.size() != expected.size()
        || sodium_memcmp(signature.decoded.constData(), expected.constData(),
                         size_t(expected.size()))
               != 0)
        return reject(why, "bad signature");

    const auto claims = decodePart(parts.at(1));
    if (!claims)
        return reject(why, "unreadable claims");
    const QJsonValue exp = claims->value("exp");
    if (exp.isDouble() && qint64(exp.toDouble()) + kLeewaySeconds < nowSeconds)
        return reject(why, "expired");
    const QJsonValue nbf = claims->value("nbf");
    if (nbf.isDouble() && qint64(nbf.toDouble()) - kLeewaySeconds > nowSeconds)
        return reject(why, "not yet valid");
    return claims;
}

} // namespace jwt
