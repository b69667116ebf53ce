#pragma once

#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlRecord>

#include <optional>

// The `User` record as the client reads it, built from a row of the users table.
namespace users {

// Column list for SELECTs whose rows go through toJson().
QString columns();

enum class View {
    Public,  // what other members see
    Self,    // the signed-in account: adds `email`
    Admin,   // the administration list: adds `email` and `blockedAt`
};

QJsonObject toJson(const QSqlRecord &row, View view);

std::optional<QSqlRecord> findById(const QSqlDatabase &db, const QString &id);

} // namespace users
