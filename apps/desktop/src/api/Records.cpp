/*
 * Answers questions about JSON records of users, messages, channels and voice grants without
 * changing them or keeping any state, so the functions can be called in any order. Qt's JSON
 * readers turn a missing or wrongly typed field into an empty string, object or array, and the
 * rules here build on that instead of reporting errors. Appearance and presence values are
 * narrowed to known keys, while the permission checks combine role, identity and channel flags.
 */
#include "Records.h"

#include <QJsonArray>
#include <QJsonValue>

namespace records {

namespace {

// Matching is exact and case-sensitive: presenceKey("idle") returns "idle", but "Idle" falls
// through to "offline".
QString oneOf(const QString &value, std::initializer_list<const char *> known,
              const QString &fallback)
{
    for (const char *k : known)
        if (value == QLatin1String(k))
            return value;
    return fallback;
}

QString roleOf(const QJsonObject &user)
{
    return user.value(QLatin1String("role")).toString();
}

// Undefined, null, 0 and the string "false" are not booleans, so none of them counts as a denial.
bool explicitlyFalse(const QJsonValue &value)
{
    return value.isBool() && !value.toBool();
}

} // namespace

QString presenceKey(const QString &status)
{
    return oneOf(status, {"online", "idle", "dnd", "offline"}, QStringLiteral("offline"));
}

QString presenceOf(const QJsonObject &user)
{
    return presenceKey(user.value(QLatin1String("status")).toString());
}

QString nameFontKey(const QString &font)
{
    return oneOf(font, {"system", "rounded", "serif", "mono"}, QStringLiteral("system"));
}

QString nameColorKey(const QString &color)
{
    return oneOf(color, {"default", "cyan", "violet", "rose", "gold"}, QStringLiteral("default"));
}

QString nameEffectKey(const QString &effect)
{
    return oneOf(effect, {"none", "glow", "gradient"}, QStringLiteral("none"));
}

QString profileAccentKey(const QString &accent)
{
    return oneOf(accent, {"none", "violet", "cyan", "rose", "gold"}, QStringLiteral("none"));
}

QString displayNameOf(const QJsonObject &user)
{
    // A display name of blanks names nobody.
    const QString displayName = user.value(QLatin1String("displayName")).toString();
    // Trimming serves the test only; a name such as " Ana " is returned with its blanks.
    if (!displayName.trimmed().isEmpty())
        return displayName;
    return user.value(QLatin1String("username")).toString();
}

QString roleLabel(const QString &role)
{
    if (role == QLatin1String("member"))
        return QStringLiteral("Membro");
    if (role == QLatin1String("moderator"))
        return QStringLiteral("Moderador");
    if (role == QLatin1String("admin"))
        return QStringLiteral("Administrador");
    return {};
}

int roleRank(const QString &role)
{
    if (role == QLatin1String("admin"))
        return 2;
    if (role == QLatin1String("moderator"))
        return 1;
    return 0;
}

bool isStaff(const QJsonObject &user)
{
    return roleRank(roleOf(user)) >= 1;
}

bool isSamePerson(const QJsonObject &a, const QJsonObject &b)
{
    const QString id = a.value(QLatin1String("id")).toString();
    // Without the empty check, two records that both lack an id would compare equal as "" == "".
    return !id.isEmpty() && id == b.value(QLatin1String("id")).toString();
}

bool mayAdminister(const QJsonObject &self)
{
    return roleOf(self) == QLatin1String("admin");
}

bool mayChangeRole(const QJsonObject &self, const QJsonObject &person)
{
    return mayAdminister(self) && !isSamePerson(self, person);
}

bool mayBlock(const QJsonObject &self, const QJsonObject &person)
{
    // An admin cannot be blocked even by another admin, though mayChangeRole still lets that
    // admin's role be changed.
    return mayAdminister(self) && !isSamePerson(self, person)
        && roleOf(person) != QLatin1String("admin");
}

bool mayManageChannels(const QJsonObject &self)
{
    return isStaff(self);
}

// The target's role must be exactly "member" for a moderator, so a person with an absent or
// unknown role can be moderated by an admin only, although roleRank gives both cases 0.
bool mayModerate(const QJsonObject &self, const QJsonObject &person)
{
    if (isSamePerson(self, person) || roleOf(person) == QLatin1String("admin"))
        return false;
    const QString own = roleOf(self);
    return own == QLatin1String("admin")
        || (own == QLatin1String("moderator") && roleOf(person) == QLatin1String("member"));
}

bool mayEditMessage(const QJsonObject &self, const QJsonObject &message)
{
    const QString id = self.value(QLatin1String("id")).toString();
    // A missing authorId also reads as "", so an empty own id must be refused first.
    return !id.isEmpty() && message.value(QLatin1String("authorId")).toString() == id;
}

bool mayDeleteMessage(const QJsonObject &self, const QJsonObject &message,
                      const QJsonObject &channel)
{
    // Authors keep this right even where canManageMessages is false.
    return mayEditMessage(self, message) || canManageMessages(self, channel);
}

bool channelAllows(const QJsonObject &channel, const QString &key)
{
    // A channel without a permissions object yields an undefined value here and is therefore
    // allowed.
    return !explicitlyFalse(channel.value(QLatin1String("permissions")).toObject().value(key));
}

bool canManageMessages(const QJsonObject &self, const QJsonObject &channel)
{
    const QJsonValue flag = channel.value(QLatin1String("permissions"))
                                .toObject()
                                .value(QLatin1String("canManageMessages"));
    // A boolean flag overrides the role both ways: false denies an admin, true admits a member.
    if (flag.isBool())
        return flag.toBool();
    return isStaff(self);
}

bool isVoiceChannel(const QJsonObject &channel)
{
    return channel.value(QLatin1String("type")).toString() != QLatin1String("text");
}

bool grantAllows(const QJsonObject &grant, const QString &key)
{
    return !explicitlyFalse(grant.value(key));
}

QString field(const QJsonObject &record, const char *name)
{
    return record.value(QLatin1String(name)).toString();
}

bool hasReaction(const QJsonObject &message, const QString &emoji, const QString &userId)
{
    // A reaction lacking userId reads as "" and would otherwise match an empty user.
    if (userId.isEmpty())
        return false;
    for (const QJsonValue &r : message.value(QLatin1String("reactions")).toArray()) {
        const QJsonObject reaction = r.toObject();
        if (field(reaction, "emoji") == emoji && field(reaction, "userId") == userId)
            return true;
    }
    return false;
}

} // namespace records
