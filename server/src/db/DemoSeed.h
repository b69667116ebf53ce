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
    bool seeded = false; // false when the database already held accounts
    QList<Account> accounts;
    QString memberInvite;
};

Result seed(Database &db);

} // namespace demo
