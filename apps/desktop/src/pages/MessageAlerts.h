#pragma once

#include "preferences/Preferences.h"

#include <QJsonObject>
#include <QString>

// Whether a new message alerts the signed-in user, and how: a short tone, a desktop
// notification, both or neither.
struct MessageAlert
{
    bool tone = false;
    int volume = 0; // 0..100
    bool notify = false;
    QString title;
    QString body;

    bool any() const { return tone || notify; }
};

struct AlertContext
{
    QJsonObject self;           // the signed-in user
    bool windowHidden = false;  // minimised or otherwise hidden; a window without focus is visible
    Preferences preferences;    // read afresh for every message
    bool notificationsGranted = false; // the system offers notifications and granted them
};

MessageAlert alertFor(const QJsonObject &message, const AlertContext &context);

// The signed-in user's username behind an at-sign, in any letter case, anywhere in the text.
bool mentions(const QString &content, const QString &username);
