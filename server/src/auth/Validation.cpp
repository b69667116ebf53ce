#include "auth/Validation.h"

#include "http/ApiError.h"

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
    return int(text.toUcs4().size());
}

QString requireString(const QJsonObject &body, const QString &key, const QString &missingMessage)
{
    const QJsonValue value = body.value(key);
    if (!value.isString() || value.toString().trimmed().isEmpty())
        throw ApiError::badRequest(missingMessage);
    return value.toString();
}

QString checkUsername(const QString &username)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.-]{%1,%2}$")
                                                .arg(kUsernameMin)
                                                .arg(kUsernameMax));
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
    if (!value.isString() || !allowed.contains(value.toString()))
        throw ApiError::badRequest(QStringLiteral("Valor inválido para %1.").arg(label));
    return value.toString();
}

QVariant imageAddress(const QJsonValue &value, const QString &label)
{
    if (value.isNull())
        return QVariant();
    if (!value.isString())
        throw ApiError::badRequest(QStringLiteral("O campo %1 deve ser um texto.").arg(label));
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return QVariant();

    static const QRegularExpression dataUrl(
        QStringLiteral("^data:image/(png|jpeg|gif|webp);base64,([A-Za-z0-9+/]+={0,2})$"));
    if (text.startsWith(QStringLiteral("data:"), Qt::CaseInsensitive)) {
        if (text.size() > kDataUrlMax)
            throw ApiError::tooLarge(
                QStringLiteral("A imagem de %1 é grande demais (máximo de 750 KB).").arg(label));
        const auto match = dataUrl.match(text);
        if (!match.hasMatch() || match.capturedLength(2) % 4 != 0)
            throw ApiError::badRequest(
                QStringLiteral("A imagem de %1 deve ser PNG, JPEG, GIF ou WebP.").arg(label));
        return text;
    }

    if (text.size() > kUrlMax)
        throw ApiError::badRequest(QStringLiteral("O endereço de %1 é longo demais.").arg(label));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        throw ApiError::badRequest(
            QStringLiteral("O endereço de %1 deve começar com http:// ou https://.").arg(label));
    return text;
}

} // namespace

QVariantMap profileChanges(const QJsonObject &body)
{
    QVariantMap changes;
    auto has = [&](const char *key) { return body.contains(QLatin1String(key)); };
    auto at = [&](const char *key) { return body.value(QLatin1String(key)); };

    if (has("displayName"))
        changes.insert("display_name",
                       optionalText(at("displayName"), QStringLiteral("nome de exibição"),
                                    kDisplayNameMax, true));
    if (has("bio")) {
        const QVariant bio = optionalText(at("bio"), QStringLiteral("bio"), kBioMax, false);
        changes.insert("bio", bio.isNull() ? QStringLiteral("") : bio.toString());
    }
    if (has("customStatus"))
        changes.insert("custom_status",
                       optionalText(at("customStatus"), QStringLiteral("status personalizado"),
                                    kCustomStatusMax, true));
    if (has("avatar"))
        changes.insert("avatar", imageAddress(at("avatar"), QStringLiteral("avatar")));
    if (has("banner"))
        changes.insert("banner", imageAddress(at("banner"), QStringLiteral("capa")));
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
    return changes;
}

} // namespace validation

