/*
 * Supplies random identifiers, invite codes and hashes to the account code. Random values come
 * from libsodium, passwords go through its slow salted hash, and random secrets get a plain
 * SHA-256 that can be looked up by equality. init() has to succeed before the other calls.
 */
#include "auth/Crypto.h"

#include <QCryptographicHash>

#include <sodium.h>

namespace crypto {

bool init()
{
    // libsodium returns 1 when it was already initialised, so a repeated call also counts as
    // success.
    return sodium_init() >= 0;
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return bytes;
}

QString randomToken(int bytes)
{
    return QString::fromLatin1(
        randomBytes(bytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString newId()
{
    return randomToken(12);
}

namespace {
const char kInviteAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789"; // no I, L, O, 0, 1
// The subtraction leaves out the terminating NUL, which gives 31 characters.
constexpr quint32 kInviteAlphabetSize = sizeof(kInviteAlphabet) - 1;
}

QString newInviteCode()
{
    QString code;
    for (int i = 0; i < 16; ++i) {
        if (i > 0 && i % 4 == 0)
            code += QLatin1Char('-');
        // randombytes_uniform gives each of the 31 characters the same chance; the remainder of a
        // random byte would favour some.
        code += QLatin1Char(kInviteAlphabet[randombytes_uniform(kInviteAlphabetSize)]);
    }
    return code;
}

QString normaliseInviteCode(const QString &code)
{
    QString out;
    for (QChar c : code) {
        if (c == QLatin1Char('-') || c.isSpace())
            continue;
        out += c.toUpper();
    }
    return out;
}

QString sha256Hex(const QString &secret)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString hashPassword(const QString &password)
{
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        return {};
    // The string carries its own salt and cost settings, so verifyPassword needs no other input
    // and two hashes of one password differ.
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &hash, const QString &password)
{
    const QByteArray stored = hash.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(), quint64(utf8.size()))
           == 0;
}

} // namespace crypto
