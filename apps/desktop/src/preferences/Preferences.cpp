/*
 * Converts the preference record between its struct, its stored JSON text and the map QML works
 * with. A single table pairs each field name with a kind and a pointer to the struct member, and
 * both directions walk it, so a field is described in one place. Reading starts from the defaults,
 * overlays the values whose type fits and puts unrecognised names aside; writing emits the table's
 * fields first and those extra names after them.
 */
#include "Preferences.h"

#include "platform/KeyValueStorage.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <array>
#include <cmath>

Q_LOGGING_CATEGORY(lcPreferences, "veskar.preferences")

namespace {

// One table drives reading, writing and the order of the stored form.
enum class Kind { Text, Flag, Percent, Map };

// One row of the table. Only the member pointer that matches `kind` is set and may be followed; a
// Map row has none, because valueOf() and overlay() reach userVolumes directly.
struct FieldSpec
{
    const char *name;
    Kind kind;
    QString Preferences::*text = nullptr;
    bool Preferences::*flag = nullptr;
    int Preferences::*percent = nullptr;
};

const std::array<FieldSpec, 17> &fields()
{
    // The row order is the order of the stored text. The array size has to match the rows: with a
    // size too large, the last entries would have a null name and null member pointers, which
    // valueOf() would follow.
    static const std::array<FieldSpec, 17> table = {{
        {"theme", Kind::Text, &Preferences::theme},
        {"accent", Kind::Text, &Preferences::accent},
        {"compact", Kind::Flag, nullptr, &Preferences::compact},
        {"fontScale", Kind::Percent, nullptr, nullptr, &Preferences::fontScale},
        {"reducedMotion", Kind::Flag, nullptr, &Preferences::reducedMotion},
        {"messageSounds", Kind::Flag, nullptr, &Preferences::messageSounds},
        {"desktopNotifications", Kind::Flag, nullptr, &Preferences::desktopNotifications},
        {"notificationMode", Kind::Text, &Preferences::notificationMode},
        {"notificationVolume", Kind::Percent, nullptr, nullptr, &Preferences::notificationVolume},
        {"noiseSuppression", Kind::Flag, nullptr, &Preferences::noiseSuppression},
        {"echoCancellation", Kind::Flag, nullptr, &Preferences::echoCancellation},
        {"autoGainControl", Kind::Flag, nullptr, &Preferences::autoGainControl},
        {"inputDeviceId", Kind::Text, &Preferences::inputDeviceId},
        {"outputDeviceId", Kind::Text, &Preferences::outputDeviceId},
        {"microphoneVolume", Kind::Percent, nullptr, nullptr, &Preferences::microphoneVolume},
        {"outputVolume", Kind::Percent, nullptr, nullptr, &Preferences::outputVolume},
        {"userVolumes", Kind::Map},
    }};
    return table;
}

bool isKnown(const QString &name)
{
    return preferenceFieldNames().contains(name);
}

QJsonValue valueOf(const Preferences &p, const FieldSpec &f)
{
    switch (f.kind) {
    case Kind::Text:
        return p.*(f.text);
    case Kind::Flag:
        return p.*(f.flag);
    case Kind::Percent:
        return p.*(f.percent);
    case Kind::Map:
        return p.userVolumes;
    }
    return {};
}

// Overlays one stored value; a value of the wrong type leaves the default in place.
void overlay(Preferences &p, const FieldSpec &f, const QJsonValue &v)
{
    switch (f.kind) {
    case Kind::Text:
        if (v.isString())
            p.*(f.text) = v.toString();
        break;
    case Kind::Flag:
        if (v.isBool())
            p.*(f.flag) = v.toBool();
        break;
    case Kind::Percent:
        // The bound comes before the rounding so that a huge stored number still fits an int: 1e12
        // becomes 1000000000, and 99.6 becomes 100. No percent range is enforced here.
        if (v.isDouble() && std::isfinite(v.toDouble()))
            p.*(f.percent) = int(std::lround(qBound(-1e9, v.toDouble(), 1e9)));
        break;
    case Kind::Map:
        // The stored map replaces the default as a whole; its entries are not checked until
        // userVolume() reads them.
        if (v.isObject())
            p.userVolumes = v.toObject();
        break;
    }
}

} // namespace

const QStringList &preferenceFieldNames()
{
    // Built once, on first use, from the table, so the names cannot drift from the fields that are
    // read and written.
    static const QStringList names = [] {
        QStringList out;
        for (const FieldSpec &f : fields())
            out << QString::fromLatin1(f.name);
        return out;
    }();
    return names;
}

const Preferences &defaultPreferences()
{
    static const Preferences defaults;
    return defaults;
}

int Preferences::userVolume(const QString &userId) const
{
    // A missing user gives an undefined value, which is not a number and so takes the same way out
    // as a wrong type. A stored 250 reads as 200, and -5 as 0.
    const QJsonValue v = userVolumes.value(userId);
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return 100;
    return int(std::lround(qBound(0.0, v.toDouble(), 200.0)));
}

Preferences Preferences::withUserVolume(const QString &userId, int percent) const
{
    // The record itself stays as it was; the caller has to apply the copy. Other users' entries
    // are carried over, and an existing entry for this user is replaced.
    Preferences copy = *this;
    copy.userVolumes.insert(userId, qBound(0, percent, 200));
    return copy;
}

QByteArray Preferences::toJson() const
{
    // QJsonObject sorts its keys, so the stored text is assembled field by field.
    QByteArray out = "{";
    bool first = true;
    auto append = [&](const QString &name, const QJsonValue &value) {
        if (!first)
            out += ',';
        first = false;
        // Serialising a one-field object leaves quoting and escaping to Qt: {"compact":true} loses
        // its outer braces and "compact":true is appended.
        const QByteArray pair =
            QJsonDocument(QJsonObject{{name, value}}).toJson(QJsonDocument::Compact);
        out += pair.mid(1).chopped(1); // without the braces
    };
    for (const FieldSpec &f : fields())
        append(QString::fromLatin1(f.name), valueOf(*this, f));
    for (auto it = unknownFields.begin(); it != unknownFields.end(); ++it) {
        // unknownFields is a public member and could hold a known name; skipping it keeps the key
        // from appearing twice.
        if (!isKnown(it.key()))
            append(it.key(), it.value());
    }
    out += '}';
    return out;
}

QJsonObject Preferences::toJsonObject() const
{
    // Unknown fields go in first, so that a known field of the same name wins.
    QJsonObject o = unknownFields;
    for (const FieldSpec &f : fields())
        o.insert(QString::fromLatin1(f.name), valueOf(*this, f));
    return o;
}

QVariantMap Preferences::toVariantMap() const
{
    return toJsonObject().toVariantMap();
}

Preferences Preferences::fromJsonObject(const QJsonObject &object)
{
    // A fresh record holds the defaults, so a field absent from `object` keeps its default.
    Preferences p;
    for (const FieldSpec &f : fields()) {
        const auto it = object.constFind(QLatin1String(f.name));
        if (it != object.constEnd())
            overlay(p, f, *it);
    }
    // Collects what the table does not name, so that toJson() can write it back unchanged.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!isKnown(it.key()))
            p.unknownFields.insert(it.key(), it.value());
    }
    return p;
}

Preferences Preferences::fromVariantMap(const QVariantMap &map)
{
    return fromJsonObject(QJsonObject::fromVariantMap(map));
}

Preferences loadPreferences(const KeyValueStorage &storage)
{
    // No stored value and empty text are treated alike, as an empty object. That avoids a parse
    // error, and with it the log line, on a first start.
    QString text = storage.value(QString::fromLatin1(kPreferencesKey)).value_or(QString());
    if (text.isEmpty())
        text = QStringLiteral("{}");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCInfo(lcPreferences) << "Stored preferences are not readable; using the defaults";
        return defaultPreferences();
    }
    // JSON null, or any other non-object, adds nothing to the defaults.
    if (!doc.isObject())
        return defaultPreferences();
    return Preferences::fromJsonObject(doc.object());
}

QString fontScaleText(int percent)
{
    // Shortest decimal form: 100 -> "1", 90 -> "0.9", 115 -> "1.15".
    return QString::number(percent / 100.0, 'g', 12);
}
