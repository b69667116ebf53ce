/*
 * Turns account data into what the interface shows: presence labels, initials, names, picture
 * addresses, fonts, dates, role titles and a card position. The functions are static; the name
 * fonts and the emoji family, once found, are kept in function-local statics. Presence texts come
 * from one table, which both presence and statusOptions read through resolvePresence. Input that
 * cannot be used gives an empty or fallback value, not an error.
 */
#include "People.h"

#include <QFontDatabase>

#include "api/Records.h"

#include <QFontDatabase>
#include <QLocale>
#include <QUrl>

namespace {

// Labels and descriptions hold accented UTF-8 and need QString::fromUtf8; the keys are plain
// ASCII, so QLatin1String is enough for them.
struct PresenceRow
{
    const char *key;
    const char *label;
    const char *description;
};

// The order of the rows is the order of the options in statusOptions.
constexpr PresenceRow kPresenceTable[] = {
    {"online", "Online", "Disponível para conversar"},
    {"idle", "Ausente", "Você está por aqui, mas longe do teclado"},
    {"dnd", "Não perturbe", "Silencia alertas e sons de mensagens neste app"},
    {"offline", "Offline", "Aparecer como offline para outras pessoas"},
};

QString firstInstalled(std::initializer_list<const char *> families)
{
    for (const char *family : families) {
        if (QFontDatabase::hasFamily(QLatin1String(family)))
            return QLatin1String(family);
    }
    return {};
}

} // namespace

People::Presence People::resolvePresence(const QString &status, bool self)
{
    const QString key = records::presenceKey(status);
    for (const PresenceRow &row : kPresenceTable) {
        if (key == QLatin1String(row.key)) {
            Presence presence{key, QString::fromUtf8(row.label), QString::fromUtf8(row.description)};
            // Only the label changes. The key stays "offline", so statusOptions offers "Invisível"
            // with the value "offline".
            if (self && key == QLatin1String("offline"))
                presence.label = QStringLiteral("Invisível");
            return presence;
        }
    }
    return {};
}

QVariantMap People::presence(const QString &status, bool self)
{
    const Presence p = resolvePresence(status, self);
    return {{QStringLiteral("key"), p.key},
            {QStringLiteral("label"), p.label},
            {QStringLiteral("description"), p.description}};
}

QVariantList People::statusOptions()
{
    QVariantList options;
    for (const PresenceRow &row : kPresenceTable) {
        const Presence p = resolvePresence(QLatin1String(row.key), true);
        options.append(QVariantMap{{QStringLiteral("value"), p.key},
                                   {QStringLiteral("label"), p.label},
                                   {QStringLiteral("description"), p.description}});
    }
    return options;
}

QString People::initials(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("VK");
    // Two characters as the user sees them: a surrogate pair counts as one.
    int end = 0;
    // For "ana" `end` goes 1, 2 and the result is "AN"; for an emoji stored as a pair followed by
    // "b" it goes 2, 3. A high surrogate in last place has no partner and advances by one, which
    // keeps `end` inside the string.
    for (int taken = 0; taken < 2 && end < trimmed.size(); ++taken)
        end += trimmed.at(end).isHighSurrogate() && end + 1 < trimmed.size() ? 2 : 1;
    return QLocale().toUpper(trimmed.left(end));
}

QString People::shownName(const QVariant &user, const QString &fallback)
{
    const QString name = records::displayNameOf(QJsonObject::fromVariantMap(user.toMap()));
    return name.isEmpty() ? fallback : name;
}

QString People::imageSource(const QString &address)
{
    const QString trimmed = address.trimmed();
    // Tested before the URL rules, because a data URL has no host and would fail them.
    if (trimmed.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive))
        return trimmed;
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A host is required, so "https:a.png" is refused although its scheme fits.
    if (url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
        return trimmed;
    return {};
}

QString People::nameFontFamily(const QString &nameFont)
{
    // Asking the font database is slow and its answer does not change while the program runs.
    static QHash<QString, QString> chosen;
    const QString key = records::nameFontKey(nameFont);
    // Testing the iterator instead of the value lets an empty answer count as known, so a key
    // without a family is not looked up again. The map has no lock: keep the calls on one thread.
    if (const auto it = chosen.constFind(key); it != chosen.constEnd())
        return it.value();
    const QString family = installedNameFont(key);
    chosen.insert(key, family);
    return family;
}

QString People::installedNameFont(const QString &key)
{
    if (key == QLatin1String("rounded")) {
        const QString found = firstInstalled({"Arial Rounded MT Bold", "Trebuchet MS"});
        return found.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()
                               : found;
    }
    if (key == QLatin1String("serif")) {
        const QString found = firstInstalled({"Georgia", "Times New Roman"});
        if (!found.isEmpty())
            return found;
        // With neither family installed, the style hint makes Qt name its own default serif
        // family.
        QFont serif;
        serif.setStyleHint(QFont::Serif);
        return serif.defaultFamily();
    }
    if (key == QLatin1String("mono")) {
        const QString found = firstInstalled({"Cascadia Code", "Consolas"});
        return found.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont).family()
                               : found;
    }
    return {};
}

QString People::roleTitle(const QString &role)
{
    const QString label = records::roleLabel(role);
    return label.isEmpty() ? QStringLiteral("Membro") : label;
}

QString People::memberSince(const QString &createdAt)
{
    // The date is read in the offset the text carries, with no conversion to local time:
    // "2025-02-01T01:00:00Z" counts as February even where it was still January.
    const QDateTime when = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    if (!when.isValid())
        return {};
    static const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    // "jan. de 2025": the abbreviated month, the word "de" and the four-digit year.
    QString month = brazil.monthName(when.date().month(), QLocale::ShortFormat).toLower();
    // Locale data may give the short month with or without its dot, so one is added only when
    // missing.
    if (!month.endsWith(QLatin1Char('.')))
        month += QLatin1Char('.');
    return QStringLiteral("Membro desde %1 de %2").arg(month).arg(when.date().year());
}

QPointF People::cardPosition(const QRectF &anchor, const QSizeF &window, const QSizeF &card)
{
    const qreal w = card.width() > 0 ? card.width() : 324;
    const qreal h = card.height() > 0 ? card.height() : 430;
    // An anchor that starts in the right half gets the card on its left: in a window 1000 wide,
    // with a card of 324 and an anchor at 600, 600 - 324 - 12 = 264. An anchor from 100 to 140
    // gets it on the right, at 152.
    const qreal preferred =
        anchor.left() > window.width() / 2 ? anchor.left() - w - 12 : anchor.right() + 12;
    // The outer max is applied last, so the left and top margins win when the card does not fit: a
    // window 300 wide gives 300 - 324 - 12 = -36, raised to 12, and the card runs past the right
    // edge.
    const qreal left = std::max<qreal>(12, std::min(window.width() - w - 12, preferred));
    const qreal top = std::max<qreal>(12, std::min(anchor.top() - 28, window.height() - h - 12));
    return {left, top};
}

QString People::emojiFamily()
{
    // The search runs once and an empty result is kept too, which fits the property being
    // CONSTANT.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char *name : {"Noto Color Emoji", "Segoe UI Emoji", "Apple Color Emoji"}) {
            if (installed.contains(QLatin1String(name)))
                return QString::fromLatin1(name);
        }
        return QString();
    }();
    return family;
}
