/*
 * Performs blocking HTTP calls for tests in three layers: request() serialises a JSON object,
 * requestRaw() adds the content type and bearer token, and exchange() sends the bytes and spins a
 * local event loop until the reply finishes. Each exchange has its own network manager, so no
 * cookies carry over to the next.
 */
#include "JsonHttp.h"

#include <QBuffer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace jsonhttp {

JsonReply exchange(const QByteArray &method, const QString &url, const QByteArray &rawBody,
                   const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    // A stalled transfer is aborted after 30 seconds; that also emits finished, so the loop below
    // ends.
    request.setTransferTimeout(30000);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);

    // Read while the loop runs, so it must outlive the request.
    QBuffer buffer;
    buffer.setData(rawBody);
    buffer.open(QIODevice::ReadOnly);
    QNetworkReply *reply = manager.sendCustomRequest(request, method,
                                                     rawBody.isNull() ? nullptr : &buffer);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();

    JsonReply result;
    // Without an HTTP answer the attribute is missing and converts to 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    const QJsonDocument document = QJsonDocument::fromJson(result.body);
    // A JSON array counts as not JSON here and leaves `json` empty.
    result.isJson = document.isObject();
    result.json = document.object();
    reply->deleteLater();
    return result;
}

JsonReply requestRaw(const QByteArray &method, const QString &url, const QByteArray &rawBody,
                     const QString &token)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!rawBody.isNull())
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    if (!token.isEmpty())
        headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
    return exchange(method, url, rawBody, headers);
}

JsonReply request(const QByteArray &method, const QString &url, const QJsonObject &body,
                  const QString &token)
{
    // GET and DELETE pass a null body, which also drops Content-Type; a POST with the default body
    // sends "{}".
    const bool hasBody = method != "GET" && method != "DELETE";
    return requestRaw(method, url,
                      hasBody ? QJsonDocument(body).toJson(QJsonDocument::Compact) : QByteArray(),
                      token);
}

} // namespace jsonhttp
