#pragma once

#include "media/Pictures.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Input rules for accounts and profiles. Every check throws ApiError (400 or 413) with the text
// the person sees.
namespace validation {

inline constexpr int kUsernameMin = 2;
inline constexpr int kUsernameMax = 32;
inline constexpr int kEmailMax = 254;
inline constexpr int kPasswordMin = 8;
inline constexpr int kPasswordMax = 256;
inline constexpr int kDisplayNameMax = 50;
inline constexpr int kBioMax = 500;
inline constexpr int kCustomStatusMax = 100;
inline constexpr int kUrlMax = 2048;

const QStringList &presenceValues();
const QStringList &roleValues();
const QStringList &nameFontValues();
const QStringList &nameColorValues();
const QStringList &nameEffectValues();
const QStringList &profileAccentValues();

// Counts characters as people do (code points), not UTF-16 units.
int characterCount(const QString &text);

// Reads a required text field; a missing or non-text value is a 400 with `missingMessage`.
QString requireString(const QJsonObject &body, const QString &key, const QString &missingMessage);

// A name or label that could pass for another: control characters (NUL among them), format
// characters (bidirectional overrides and isolates, zero-width spaces and joiners, word
// joiners) and line separators are refused with a 400 whose text starts with `what` ("O nome do
// canal"). A zero-width joiner between two emoji, which joins them into one, is allowed.
void checkName(const QString &text, const QString &what);
// Free text (a message, a bio) keeps every character but NUL.
void checkNoNul(const QString &text, const QString &what);

QString checkUsername(const QString &username);
// An e-mail as addresses are compared: trimmed and case-folded.
QString foldEmail(const QString &email);
// Returns foldEmail(email) when it is a valid address; throws ApiError 400 otherwise.
QString normaliseEmail(const QString &email);
void checkPassword(const QString &password);

// A checked profile change. Fields absent from the body are left out.
struct ProfileChanges
{
    QVariantMap columns; // column -> value to write; a null QVariant clears
    // column -> a picture sent inline, to be stored before its address is written
    QMap<QString, pictures::Picture> pictures;
};

// Validates a whole profile change before anything is written.
ProfileChanges profileChanges(const QJsonObject &body);

} // namespace validation
