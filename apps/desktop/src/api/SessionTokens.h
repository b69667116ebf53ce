#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class SecretStorage;

// The session's token pair, and the only code that writes it. It lives in the secure credential
// storage, whose in-memory mirror serves every read, so what is read here is always what a request
// sends. Sign-in, renewal and sign-out change it here and nowhere else.
//
// The generation counts sessions: it changes when a pair is set at sign-in or cleared, never on a
// renewal. Work that started under one session (a renewal, the confirmation of a stored session)
// compares it before it acts on its answer.
class SessionTokens : public QObject
{
    Q_OBJECT
public:
    explicit SessionTokens(SecretStorage &secrets, QObject *parent = nullptr);

    QString accessToken() const;
    QString refreshToken() const;
    // Both tokens are stored.
    bool hasPair() const;
    // Neither token is stored: nobody is signed in.
    bool isEmpty() const;
    quint64 generation() const { return m_generation; }
    // The pair as the sign-in answer gave it (with expiresIn 900 for a pair found in storage at
    // start), holding the current tokens; empty without a pair.
    QJsonObject pair() const;

    // A new session (sign-in): stores both tokens.
    void begin(const QJsonObject &tokens);
    // The same session with a renewed access token, and a rotated refresh token when one came.
    void renew(const QString &accessToken, const QString &refreshToken);
    // Removes both tokens.
    void clear();

signals:
    void changed();

private:
    SecretStorage &m_secrets;
    quint64 m_generation = 0;
    QJsonObject m_record;
};
