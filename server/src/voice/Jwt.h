#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// JSON Web Tokens signed with HMAC-SHA256, the only kind the media server issues and accepts.
namespace jwt {

QByteArray base64Url(const QByteArray &bytes);

// header.payload.signature with {"alg":"HS256","typ":"JWT"}.
QByteArray signHs256(const QJsonObject &claims, const QByteArray &secret);

// Checks the header, the signature (in constant time) and the nbf/exp window (with a minute of
// leeway for clock skew) and returns the claims; nullopt with a reason in *why otherwise.
std::optional<QJsonObject> verifyHs256(const QByteArray &token, const QByteArray &secret,
                                       qint64 nowSeconds, QString *why = nullptr);

} // namespace jwt
