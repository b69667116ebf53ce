#pragma once

#include "Preferences.h"
#include "platform/SystemAppearance.h"

#include <QObject>
#include <QPointer>

class KeyValueStorage;
class Notices;
class Theme;

// The appearance state the window root carries, as `applyPreferences` writes it.
struct RootAppearance
{
    QString theme;           // resolved: "system" becomes "light" or "midnight"
    QString themePreference; // as stored, "system" included
    QString accent;
    bool compact = false;
    bool reducedMotion = false;
    QString fontScale; // "1", "0.9", "1.15"

    bool operator==(const RootAppearance &) const = default;
};

// "system" follows the operating system: light only when it says light.
QString resolveTheme(const QString &theme, SystemAppearance::ColorScheme scheme);
RootAppearance rootAppearanceOf(const Preferences &preferences,
                                SystemAppearance::ColorScheme scheme);
// Writes a root state into the Theme tokens, with the system's motion and transparency wishes.
void drawAppearance(Theme &theme, const RootAppearance &root, const SystemAppearance &system);

// Loads, applies and persists the preferences, and keeps the window root (the Theme tokens) in
// step with them and with the operating system's appearance.
//
// QML: `Appearance.loadPreferences()` gives the record as an object; `Appearance.applyPreferences(
// record)` applies a whole record; `Appearance.setPreference(field, value)` changes one field.
class Appearance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString dataTheme READ dataTheme NOTIFY rootChanged)
    Q_PROPERTY(QString dataThemePreference READ dataThemePreference NOTIFY rootChanged)
    Q_PROPERTY(QString dataAccent READ dataAccent NOTIFY rootChanged)
    Q_PROPERTY(bool dataCompact READ dataCompact NOTIFY rootChanged)
    Q_PROPERTY(bool dataReducedMotion READ dataReducedMotion NOTIFY rootChanged)
    Q_PROPERTY(QString fontScale READ fontScale NOTIFY rootChanged)
    // Motion is cut short when the preference or the operating system asks for it.
    Q_PROPERTY(bool motionReduced READ motionReduced NOTIFY motionReducedChanged)
    Q_PROPERTY(bool systemReducedTransparency READ systemReducedTransparency NOTIFY systemChanged)
    Q_PROPERTY(bool systemHighContrast READ systemHighContrast NOTIFY systemChanged)
public:
    // `theme` may be null: then only the root state is kept (tests of the rules).
    Appearance(KeyValueStorage &storage, SystemAppearance &system, Notices &notices,
               Theme *theme = nullptr, QObject *parent = nullptr);

    const RootAppearance &root() const { return m_root; }
    QString dataTheme() const { return m_root.theme; }
    QString dataThemePreference() const { return m_root.themePreference; }
    QString dataAccent() const { return m_root.accent; }
    bool dataCompact() const { return m_root.compact; }
    bool dataReducedMotion() const { return m_root.reducedMotion; }
    QString fontScale() const { return m_root.fontScale; }
    bool motionReduced() const { return m_root.reducedMotion || m_system.reducedMotion(); }
    bool systemReducedTransparency() const { return m_system.reducedTransparency(); }
    bool systemHighContrast() const { return m_system.highContrast(); }

    Preferences load() const;
    // Resolves and writes the root state, persists the record, then announces
    // "preferences:changed" (listeners already read the new record from storage).
    void apply(const Preferences &preferences);

    Q_INVOKABLE QVariantMap loadPreferences() const;
    Q_INVOKABLE void applyPreferences(const QVariantMap &preferences);
    // The stored record with one field replaced, applied.
    Q_INVOKABLE void setPreference(const QString &field, const QVariant &value);
    Q_INVOKABLE int userVolume(const QString &userId) const;
    Q_INVOKABLE void setUserVolume(const QString &userId, int percent);

    // The root view's start: applies the stored record, then re-applies it on every change of
    // the system colour scheme for as long as this object lives. Later calls do nothing.
    Q_INVOKABLE void start();

signals:
    void rootChanged();
    void motionReducedChanged();
    void systemChanged();

private:
    void writeTheme();

    KeyValueStorage &m_storage;
    SystemAppearance &m_system;
    Notices &m_notices;
    QPointer<Theme> m_theme;
    RootAppearance m_root;
    bool m_started = false;
};
