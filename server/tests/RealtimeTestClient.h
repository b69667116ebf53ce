/*
 * Builds and records the JSON text messages of the realtime protocol, objects with a "type" and a
 * "payload". Client opens its socket on construction and appends each message to a list, which the
 * lookups then search by type. signedIn() adds the wait for the connection and the sign-in
 * exchange. Messages arrive through Qt signals, so a test has to let the event loop run before it
 * looks for one.
 */
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include <memory>

// A realtime client for the server tests: it records every frame it receives.
namespace testutil {

inline QJsonObject frame(const QString &type, const QJsonObject &payload = {})
{
    return QJsonObject{{"type", type}, {"payload", payload}};
}

inline QString text(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

struct Client
{
    QWebSocket socket;
    QList<QJsonObject> received;
    bool closed = false;

    // The handlers capture `this`, so a Client must stay at its address; signedIn() hands it out
    // in a unique_ptr. They are connected before open() so that they miss nothing.
    explicit Client(const QString &url)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &message) {
            received.append(QJsonDocument::fromJson(message.toUtf8()).object());
        });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        socket.open(QUrl(url));
    }

    bool waitConnected()
    {
        QSignalSpy spy(&socket, &QWebSocket::connected);
        // The state is checked first because a socket that is already connected does not emit the
        // signal again, and the wait would run out.
        return socket.state() == QAbstractSocket::ConnectedState || spy.wait(10000);
    }

    bool hasReceived(const QString &type) const { return !first(type).isEmpty(); }

    QJsonObject first(const QString &type) const
    {
        for (const QJsonObject &event : received)
            if (event["type"].toString() == type)
                return event;
        return {};
    }

    // True when an event of `type` arrived whose payload holds every field of `fields`.
    bool hasReceived(const QString &type, const QJsonObject &fields) const
    {
        for (const QJsonObject &event : received) {
            if (event["type"].toString() != type)
                continue;
            const QJsonObject payload = event["payload"].toObject();
            bool all = true;
            // Further payload fields are ignored, and empty `fields` match the first event of the
            // type.
            for (auto it = fields.begin(); it != fields.end() && all; ++it)
                all = payload.value(it.key()) == it.value();
            if (all)
                return true;
        }
        return false;
    }

    // Connects and completes the "auth" handshake; null when the server did not confirm it.
    static std::unique_ptr<Client> signedIn(const QString &url, const QString &token)
    {
        auto client = std::make_unique<Client>(url);
        if (!client->waitConnected())
            return nullptr;
        client->socket.sendTextMessage(text(frame("auth", {{"token", token}})));
        // Also ends on a close, so that a refused token does not cost the full ten seconds.
        const bool confirmed = QTest::qWaitFor(
            [&] { return client->hasReceived("auth:success") || client->closed; }, 10000);
        if (!confirmed || !client->hasReceived("auth:success"))
            return nullptr;
        return client;
    }
};

} // namespace testutil
