/*
 * Turns the preference record and the system's appearance into one root state and draws that state
 * into the theme. A changed preference takes one path through apply(): resolve the root, write the
 * theme, emit the signals, store the record, raise the notice. Changing one field or one user's
 * volume reads the whole stored record, alters it and applies it again, so storage, not this
 * object, holds the current preferences.
 */
#include "Appearance.h"

#include "Notices.h"
#include "Theme.h"
#include "platform/KeyValueStorage.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPreferences)

QString resolveTheme(const QString &theme, SystemAppearance::ColorScheme scheme)
{
    if (theme != QLatin1String("system"))
        return theme;
    return scheme == SystemAppearance::ColorScheme::Light ? QStringLiteral("light")
                                                          : QStringLiteral("midnight");
}

RootAppearance rootAppearanceOf(const Preferences &p, SystemAppearance::ColorScheme scheme)
{
    return {resolveTheme(p.theme, scheme), p.theme,         p.accent,
            p.compact,                     p.reducedMotion, fontScaleText(p.fontScale)};
}

Appearance::Appearance(KeyValueStorage &storage, SystemAppearance &system, Notices &notices,
                       Theme *theme, QObject *parent)
    : QObject(parent), m_storage(storage), m_system(system), m_notices(notices), m_theme(theme)
{
    // Until the first apply the root shows the defaults, as a fresh start would.
    m_root = rootAppearanceOf(defaultPreferences(), m_system.colorScheme());
    // The root state does not depend on these wishes, so the theme is rewritten but nothing is
    // resolved again or stored.
    connect(&m_system, &SystemAppearance::accessibilityChanged, this, [this] {
        writeTheme();
        emit systemChanged();
        emit motionReducedChanged();
    });
    writeTheme();
}

Preferences Appearance::load() const
{
    // The global scope is needed: the member loadPreferences() hides the free function.
    return ::loadPreferences(m_storage);
}

void Appearance::apply(const Preferences &preferences)
{
    const RootAppearance next = rootAppearanceOf(preferences, m_system.colorScheme());
    // Read before m_root is replaced, because motionReduced() looks at m_root. While the system
    // itself asks for less motion, toggling the preference leaves the result true and no signal is
    // sent.
    const bool motionBefore = motionReduced();
    const bool changed = next != m_root;
    m_root = next;
    writeTheme();
    if (changed)
        emit rootChanged();
    if (motionBefore != motionReduced())
        emit motionReducedChanged();

    m_storage.setValue(QString::fromLatin1(kPreferencesKey),
                       QString::fromUtf8(preferences.toJson()));
    m_notices.raisePreferencesChanged(preferences.toJsonObject());
}

void drawAppearance(Theme &theme, const RootAppearance &root, const SystemAppearance &system)
{
    theme.setTheme(root.theme);
    theme.setAccent(root.accent);
    theme.setCompact(root.compact);
    theme.setReducedMotion(root.reducedMotion || system.reducedMotion());
    theme.setReducedTransparency(system.reducedTransparency());
    theme.setFontScale(root.fontScale.toDouble());
}

void Appearance::writeTheme()
{
    if (m_theme)
        drawAppearance(*m_theme, m_root, m_system);
}

QVariantMap Appearance::loadPreferences() const
{
    return load().toVariantMap();
}

void Appearance::applyPreferences(const QVariantMap &preferences)
{
    apply(Preferences::fromVariantMap(preferences));
}

void Appearance::setPreference(const QString &field, const QVariant &value)
{
    // A value of the wrong type does not keep the old one: the record is rebuilt over the
    // defaults, so text given for "compact" makes it false.
    QVariantMap record = loadPreferences();
    record.insert(field, value);
    applyPreferences(record);
}

int Appearance::userVolume(const QString &userId) const
{
    return load().userVolume(userId);
}

void Appearance::setUserVolume(const QString &userId, int percent)
{
    apply(load().withUserVolume(userId, percent));
}

void Appearance::start()
{
    // Without this guard a second call would connect the colour scheme handler again, and each
    // change would be applied twice.
    if (m_started)
        return;
    m_started = true;
    apply(load());
    connect(&m_system, &SystemAppearance::colorSchemeChanged, this, [this] { apply(load()); });
}
