#pragma once

#include <QJsonObject>
#include <QString>

// Typed readers over the server's records. Records stay the QJsonObjects the server sent; every
// rule about how a field is read (defaults for absent or unknown values, who may do what) is
// written here once.
namespace records {

// The text of a field; empty when it is absent or not text.
QString field(const QJsonObject &record, const char *name);
// Some reaction of `message` has `emoji` and `userId`.
bool hasReaction(const QJsonObject &message, const QString &emoji, const QString &userId);

// Value sets with their fallback for absent or unknown values.
QString presenceKey(const QString &status);          // "offline" unless a known presence value
QString presenceOf(const QJsonObject &user);          // presenceKey(user.status)
QString nameFontKey(const QString &font);             // "system" unless known
QString nameColorKey(const QString &color);           // "default" unless known
QString nameEffectKey(const QString &effect);         // "none" unless known
QString profileAccentKey(const QString &accent);      // "none" unless known

// displayName when set (and not only blanks), else username.
QString displayNameOf(const QJsonObject &user);

// "Membro", "Moderador", "Administrador"; empty for an unknown role.
QString roleLabel(const QString &role);
// Rank of a role: admin 2, moderator 1, anything else (member) 0.
int roleRank(const QString &role);
bool isStaff(const QJsonObject &user); // admin or moderator

// True when both records carry the same non-empty id.
bool isSamePerson(const QJsonObject &a, const QJsonObject &b);

// Role rules, applied before an action is offered (the server enforces its own).
// `self` is the signed-in user.
bool mayAdminister(const QJsonObject &self); // user administration, channel permissions
bool mayChangeRole(const QJsonObject &self, const QJsonObject &person);
bool mayBlock(const QJsonObject &self, const QJsonObject &person);
bool mayManageChannels(const QJsonObject &self); // create, edit, delete channels
// Move to another call, server mute or deafen, disconnect from a call.
bool mayModerate(const QJsonObject &self, const QJsonObject &person);
bool mayEditMessage(const QJsonObject &self, const QJsonObject &message);
bool mayDeleteMessage(const QJsonObject &self, const QJsonObject &message,
                      const QJsonObject &channel);

// A channel's permission flag: only an explicit false denies.
bool channelAllows(const QJsonObject &channel, const QString &key);
// Whether `self` may delete other people's messages in `channel`: the channel's
// canManageMessages when it is a boolean, otherwise the own role being admin or moderator.
bool canManageMessages(const QJsonObject &self, const QJsonObject &channel);
// Every channel type other than "text" is a voice room.
bool isVoiceChannel(const QJsonObject &channel);
// A voice grant's canPublish / canListen: only an explicit false denies.
bool grantAllows(const QJsonObject &grant, const QString &key);

} // namespace records
