#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// One HTTP exchange with a JSON answer, done synchronously (a local event loop) for tests.
struct JsonReply
{
    int status = 0;          // 0 when the server could not be reached
    QByteArray body;
    QJsonObject json;        // the body parsed, when it is a JSON object
    bool isJson = false;
    QString contentType;

    QString message() const { return json.value(QStringLiteral("message")).toString(); }
};

namespace jsonhttp {

// `method` is "GET", "POST", "PATCH", "PUT" or "DELETE"; `url` is absolute. A non-empty
// `token` is sent as "Authorization: Bearer <token>".
JsonReply request(const QByteArray &method, const QString &url, const QJsonObject &body = {},
                  const QString &token = {});
// Sends `rawBody` as it is, with Content-Type application/json (for malformed bodies).
JsonReply requestRaw(const QByteArray &method, const QString &url, const QByteArray &rawBody,
                     const QString &token = {});
// The exchange itself: `rawBody` sent as it is (none when null) with exactly `headers`.
JsonReply exchange(const QByteArray &method, const QString &url, const QByteArray &rawBody,
                   const QList<QPair<QByteArray, QByteArray>> &headers);

} // namespace jsonhttp
