#pragma once

#include <QByteArray>
#include <QString>

// Randomness and hashing for accounts and tokens, all from libsodium.
namespace crypto {

// Must run once before anything below; false when libsodium cannot start.
bool init();

QByteArray randomBytes(int count);
// Random bytes as unpadded base64url text.
QString randomToken(int bytes);
// Opaque record identifier: 16 base64url characters (96 random bits).
QString newId();
// Invite codes are typed or pasted by people: 16 characters of an unambiguous alphabet, shown
// in groups of four ("ABCD-EFGH-JKMN-PQRS"), about 79 random bits.
QString newInviteCode();
// Uppercases and drops separators so "abcd efgh-jkmn pqrs" and the printed form are one code.
QString normaliseInviteCode(const QString &code);

// Tokens and invite codes are stored only as this hash (hex SHA-256).
QString sha256Hex(const QString &secret);

// Argon2id in libsodium's self-describing string format; empty on failure.
QString hashPassword(const QString &password);
bool verifyPassword(const QString &hash, const QString &password);

} // namespace crypto
