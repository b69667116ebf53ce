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
    bool seeded = false; // a new demo community was written
    QList<Account> accounts;
    QString memberInvite;
};

// Seeds an empty database. A database with accounts (an earlier demo community among them) is
// left alone: its people keep the passwords they were given.
Result seed(Database &db);

} // namespace demo
