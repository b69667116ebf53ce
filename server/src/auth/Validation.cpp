/*
 * Checks text sent by clients and turns a profile request into database values. The small checks
 * either return normally or throw, so callers need no error branches. profileChanges() runs them
 * field by field and collects the results in one structure without writing, so a bad last field
 * rejects the whole request. Inline pictures are kept apart from plain column values because they
 * have no address yet.
 */
#include "auth/Validation.h"

#include "http/ApiError.h"
#include "http/Emoji.h"

#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

namespace validation {

const QStringList &presenceValues()
{
    static const QStringList v{"online", "idle", "dnd", "offline"};
    return v;
}
const QStringList &roleValues()
{
    static const QStringList v{"member", "moderator", "admin"};
    return v;
}
// In this list and the other profile style lists the first entry is the default: enumValue()
// returns it when the client sends null, so reordering a list changes what clearing the field
// does.
const QStringList &nameFontValues()
{
    static const QStringList v{"system", "rounded", "serif", "mono"};
    return v;
}
const QStringList &nameColorValues()
{
    static const QStringList v{"default", "cyan", "violet", "rose", "gold"};
    return v;
}
const QStringList &nameEffectValues()
{
    static const QStringList v{"none", "glow", "gradient"};
    return v;
}
const QStringList &profileAccentValues()
{
    static const QStringList v{"none", "violet", "cyan", "rose", "gold"};
    return v;
}

int characterCount(const QString &text)
{
    // An emoji outside the 16-bit range counts as 1 here, although QString::size() gives 2.
    // Sequences are still counted by their parts: two emoji with a joiner between them make 3.
    return int(text.toUcs4().size());
}

QString requireString(const QJsonObject &body, const QString &key, const QString &missingMessage)
{
    const QJsonValue value = body.value(key);
    // Trimming serves only the emptiness test; the caller gets the text with its outer spaces and
    // must trim it where that matters.
    if (!value.isString() || value.toString().trimmed().isEmpty())
        throw ApiError::badRequest(missingMessage);
    return value.toString();
}

namespace {

// True when the code point at `at` is a zero-width joiner with a pictograph on both sides. For
// U+1F469 U+1F3FD U+200D U+1F680 and `at` 2, the scan steps back over the skin tone at 1 to the
// emoji at 0, then tests it and the code point at 3. A joiner at either end of the text is
// refused, which also keeps both neighbour reads in range.
bool isEmojiJoiner(const QList<uint> &text, qsizetype at)
{
    if (text.at(at) != 0x200D || at == 0 || at + 1 >= text.size())
        return false;
    qsizetype before = at - 1;
    // Variation selectors and skin tones may sit between the emoji and the joiner.
    while (before > 0 && (text.at(before) == 0xFE0F ||
                          (text.at(before) >= 0x1F3FB && text.at(before) <= 0x1F3FF)))
        --before;
    return emoji::isPictograph(char32_t(text.at(before))) &&
           emoji::isPictograph(char32_t(text.at(at + 1)));
}

} // namespace

void checkName(const QString &text, const QString &what)
{
    // Whole code points are needed: in UTF-16 units, a format character beyond U+FFFF would show
    // up as two surrogates and miss the cases below.
    const QList<uint> codePoints = text.toUcs4();
    for (qsizetype i = 0; i < codePoints.size(); ++i) {
        switch (QChar::category(char32_t(codePoints.at(i)))) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            // The joiner belongs to Other_Format, so without this exception joined emoji would be
            // refused. Leaving the switch goes on to the next code point.
            if (isEmojiJoiner(codePoints, i))
                break;
            throw ApiError::badRequest(
                QStringLiteral("%1 não pode ter caracteres invisíveis, de controle ou de direção "
                               "de texto.")
                    .arg(what));
        default:
            break;
        }
    }
}

void checkNoNul(const QString &text, const QString &what)
{
    if (text.contains(QChar(0)))
        throw ApiError::badRequest(QStringLiteral("%1 não pode ter o caractere nulo.").arg(what));
}

QString checkUsername(const QString &username)
{
    // This runs before the pattern, which would refuse such characters as well, so that the person
    // is told about invisible characters and not just the allowed set.
    checkName(username, QStringLiteral("O nome de usuário"));
    // Anchored to the very end: "$" alone would also let a final line break through.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z0-9_.-]{%1,%2}").arg(kUsernameMin).arg(kUsernameMax)));
    if (!pattern.match(username).hasMatch())
        throw ApiError::badRequest(
            QStringLiteral("O nome de usuário deve ter de %1 a %2 caracteres: letras sem acento, "
                           "números, \"_\", \".\" ou \"-\".")
                .arg(kUsernameMin)
                .arg(kUsernameMax));
    return username;
}

QString foldEmail(const QString &email)
{
    return email.trimmed().toCaseFolded();
}

QString normaliseEmail(const QString &email)
{
    const QString trimmed = foldEmail(email);
    // One "@", a non-empty local part, a dotted domain, no spaces or control characters.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[^\s@"<>()\[\]\\,;:]+@[^\s@"<>()\[\]\\,;:]+\.[^\s@"<>()\[\]\\,;:.]+$)"));
    if (trimmed.size() > kEmailMax || !pattern.match(trimmed).hasMatch()
        || trimmed.contains(QStringLiteral("..")))
        throw ApiError::badRequest(QStringLiteral("Informe um e-mail válido."));
    return trimmed;
}

void checkPassword(const QString &password)
{
    // The length is taken from the password as sent: spaces at the ends count, and nothing is
    // trimmed.
    const int length = characterCount(password);
    if (length < kPasswordMin)
        throw ApiError::badRequest(
            QStringLiteral("A senha deve ter pelo menos %1 caracteres.").arg(kPasswordMin));
    if (length > kPasswordMax)
        throw ApiError::badRequest(
            QStringLiteral("A senha deve ter no máximo %1 caracteres.").arg(kPasswordMax));
}

namespace {

// A text field that may be cleared: null or "" (after trimming) gives a null value.
QVariant optionalText(const QJsonValue &value, const QString &label, int max, bool trim)
{
    if (value.isNull())
        return QVariant();
    if (!value.isString())
        throw ApiError::badRequest(QStringLiteral("O campo %1 deve ser um texto.").arg(label));
    // Trimming comes before counting, so outer spaces do not use up the limit. With `trim` false
    // they are kept, and a text of spaces alone is stored as it is.
    const QString text = trim ? value.toString().trimmed() : value.toString();
    if (characterCount(text) > max)
        throw ApiError::badRequest(
            QStringLiteral("O campo %1 deve ter no máximo %2 caracteres.").arg(label).arg(max));
    if (text.isEmpty())
        return QVariant();
    return text;
}

QString enumValue(const QJsonValue &value, const QStringList &allowed, const QString &label)
{
    // null returns the field to its default, the first value of the set.
    if (value.isNull())
        return allowed.first();
    // The comparison is case-sensitive, so "Gold" is refused where "gold" is allowed.
    if (!value.isString() || !allowed.contains(value.toString()))
        throw ApiError::badRequest(QStringLiteral("Valor inválido para %1.").arg(label));
    return value.toString();
}

// An address (http:, https:) or a picture sent inline as a data URL, which goes to
// `pictures` under `column`.
void imageField(const QJsonValue &value, const QString &column, const QString &label,
                ProfileChanges *changes)
{
    if (!value.isNull() && !value.isString())
        throw ApiError::badRequest(QStringLiteral("O campo %1 deve ser um texto.").arg(label));
    // toString() turns null into an empty string, so null, "" and blank text all clear the column
    // below.
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) {
        changes->columns.insert(column, QVariant());
        return;
    }
    // This test comes before the length limit because an inline picture is normally far longer
    // than the 2048 units allowed for an address.
    if (pictures::isDataUrl(text)) {
        changes->pictures.insert(column, pictures::fromDataUrl(text, label));
        return;
    }

    if (text.size() > kUrlMax)
        throw ApiError::badRequest(QStringLiteral("O endereço de %1 é longo demais.").arg(label));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        throw ApiError::badRequest(
            QStringLiteral("O endereço de %1 deve começar com http:// ou https://.").arg(label));
    changes->columns.insert(column, pictures::storedAddress(text));
}

} // namespace

// Builds the set of columns to update from the keys present in the body. A missing key leaves its
// column untouched, while a key holding null clears it or returns it to its default; has() keeps
// the two apart, since at() alone would have to tell undefined from null in every field. Unknown
// keys are ignored.
ProfileChanges profileChanges(const QJsonObject &body)
{
    ProfileChanges result;
    QVariantMap &changes = result.columns;
    auto has = [&](const char *key) { return body.contains(QLatin1String(key)); };
    auto at = [&](const char *key) { return body.value(QLatin1String(key)); };

    if (has("displayName")) {
        const QVariant name = optionalText(at("displayName"), QStringLiteral("nome de exibição"),
                                           kDisplayNameMax, true);
        // A cleared name is a null QVariant, whose text is empty, so it passes the check and is
        // still written as null.
        checkName(name.toString(), QStringLiteral("O nome de exibição"));
        changes.insert("display_name", name);
    }
    if (has("bio")) {
        const QVariant bio = optionalText(at("bio"), QStringLiteral("bio"), kBioMax, false);
        checkNoNul(bio.toString(), QStringLiteral("A bio"));
        // Clearing the bio writes an empty string, unlike the display name and custom status,
        // which become null.
        changes.insert("bio", bio.isNull() ? QStringLiteral("") : bio.toString());
    }
    if (has("customStatus")) {
        const QVariant status = optionalText(
            at("customStatus"), QStringLiteral("status personalizado"), kCustomStatusMax, true);
        checkNoNul(status.toString(), QStringLiteral("O status personalizado"));
        changes.insert("custom_status", status);
    }
    if (has("avatar"))
        imageField(at("avatar"), QStringLiteral("avatar"), QStringLiteral("avatar"), &result);
    if (has("banner"))
        imageField(at("banner"), QStringLiteral("banner"), QStringLiteral("capa"), &result);
    if (has("nameFont"))
        changes.insert("name_font",
                       enumValue(at("nameFont"), nameFontValues(), QStringLiteral("fonte do nome")));
    if (has("nameColor"))
        changes.insert("name_color", enumValue(at("nameColor"), nameColorValues(),
                                               QStringLiteral("cor do nome")));
    if (has("nameEffect"))
        changes.insert("name_effect", enumValue(at("nameEffect"), nameEffectValues(),
                                                QStringLiteral("efeito do nome")));
    if (has("profileAccent"))
        changes.insert("profile_accent", enumValue(at("profileAccent"), profileAccentValues(),
                                                   QStringLiteral("destaque do perfil")));
    return result;
}

} // namespace validation

