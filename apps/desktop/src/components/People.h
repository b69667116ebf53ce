#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// How people are shown everywhere: the presence vocabulary, initials, the profile name's font,
// the profile card's place and the dates and labels on it. QML: the singleton `People`.
class People : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The installed colour emoji face, so that an emoji shown alone (a reaction) is drawn in
    // colour even where a text face has a plain glyph for it (❤); empty when there is none.
    Q_PROPERTY(QString emojiFamily READ emojiFamily CONSTANT)
public:
    static QString emojiFamily();

    struct Presence
    {
        QString key;
        QString label;
        QString description;
    };
    // The row of the presence table for `status` ("offline" for anything unknown or absent);
    // one's own "offline" reads "Invisível".
    static Presence resolvePresence(const QString &status, bool self);
    // {key, label, description}
    Q_INVOKABLE static QVariantMap presence(const QString &status, bool self = false);
    // The status picker's options: value, label (one's own labels), description.
    Q_INVOKABLE static QVariantList statusOptions();

    // The first two characters of the trimmed name, upper-cased; "VK" for a blank name.
    Q_INVOKABLE static QString initials(const QString &name);
    // displayName, else username, else `fallback`.
    Q_INVOKABLE static QString shownName(const QVariant &user, const QString &fallback = {});
    // The address of a picture, when it may be loaded: http:, https: and data:image/ only.
    Q_INVOKABLE static QString imageSource(const QString &address);
    // The first installed family of a profile name's font choice ("system" is the interface
    // font, returned empty).
    Q_INVOKABLE static QString nameFontFamily(const QString &nameFont);
private:
    static QString installedNameFont(const QString &key);
public:
    // "Administrador", "Moderador", or "Membro" for anything else.
    Q_INVOKABLE static QString roleTitle(const QString &role);
    // "Membro desde jan. de 2025"; empty when the date cannot be read.
    Q_INVOKABLE static QString memberSince(const QString &createdAt);

    // Where the profile card goes beside `anchor` in a window of `window` size, for a card of
    // `card` size (324 × 430 before it is measured).
    Q_INVOKABLE static QPointF cardPosition(const QRectF &anchor, const QSizeF &window,
                                            const QSizeF &card);
};
