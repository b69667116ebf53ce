#pragma once

#include "Services.h"
#include "platform/KeyValueStorage.h"
#include "platform/SecretStorage.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class ServerProcess;

// One client signed in to a veskar-server through its login route, with in-memory storage and its
// session wiring (realtime connection and the reactions to it) started. Tests add the screens'
// controllers they need on top.
struct SignedInClient
{
    MemoryKeyValueStorage storage;
    MemorySecretStorage secrets;
    std::unique_ptr<Services> services;
    QJsonObject user; // as the login answered

    QString id() const { return user.value(QStringLiteral("id")).toString(); }
};

// Signs `client` in as `email` (a refused login leaves it with a session that has no user).
void signInTo(SignedInClient &client, const ServerProcess &server, const QString &email,
              const QString &password);
