#pragma once

#include <QList>
#include <QString>

class Database;

// A small community to try the client against: accounts of every role, channels of every type
// with their per-role rights, and a short conversation.
namespace demo {

struct Account
{
    QString email;
    QString password; // generated for this run, shown once on the console
    QString role;
};

struct Result
{
    bool seeded = false;    // a new demo community was written
    bool refreshed = false; // an earlier demo community got new passwords and a new invite
    QList<Account> accounts;
    QString memberInvite;
};

// Seeds an empty database. On a database this function seeded before, gives the demo accounts
// fresh passwords (their sessions stay valid) and makes a new spare invite. Any other database
// with accounts is left alone.
Result seed(Database &db);

} // namespace demo
