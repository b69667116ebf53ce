/*
 * Keeps one appearance object per QML engine in a dynamic property of that engine, and supplies
 * two implementations: one filled through setters, one derived from the application palette. A
 * lookup reads the property first and creates and stores a platform object only when it finds
 * none, so a replacement should be handed in before the first lookup. Both implementations store a
 * new value before they emit, so a slot that reads back gets the current state.
 */
#include "SystemAppearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>

namespace {
constexpr const char *kEngineProperty = "_veskarSystemAppearance";
}

SystemAppearance *SystemAppearance::of(QQmlEngine *engine)
{
    Q_ASSERT(engine);
    if (auto *known =
            qobject_cast<SystemAppearance *>(engine->property(kEngineProperty).value<QObject *>()))
        return known;
    SystemAppearance *created = createForPlatform().release();
    // The engine becomes the parent, so it deletes the released object along with itself.
    created->setParent(engine);
    use(*engine, created);
    return created;
}

void SystemAppearance::use(QQmlEngine &engine, SystemAppearance *appearance)
{
    // Only records the pointer and sets no parent; ownership stays as the caller arranged it.
    engine.setProperty(kEngineProperty, QVariant::fromValue(static_cast<QObject *>(appearance)));
}

void MemorySystemAppearance::setColorScheme(ColorScheme scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    emit colorSchemeChanged();
}

void MemorySystemAppearance::setReducedMotion(bool on)
{
    if (on == m_reducedMotion)
        return;
    m_reducedMotion = on;
    emit accessibilityChanged();
}

void MemorySystemAppearance::setReducedTransparency(bool on)
{
    if (on == m_reducedTransparency)
        return;
    m_reducedTransparency = on;
    emit accessibilityChanged();
}

void MemorySystemAppearance::setHighContrast(bool on)
{
    if (on == m_highContrast)
        return;
    m_highContrast = on;
    emit accessibilityChanged();
}

PaletteSystemAppearance::PaletteSystemAppearance(QObject *parent)
    : SystemAppearance(parent), m_scheme(schemeOfPalette())
{
    if (qApp)
        qApp->installEventFilter(this);
}

SystemAppearance::ColorScheme PaletteSystemAppearance::schemeOfPalette()
{
    // Under a plain QCoreApplication, or before any application exists, there is no palette to
    // judge.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return ColorScheme::Unknown;
    const QPalette palette = QGuiApplication::palette();
    // Light when the window is lighter than its text.
    const int window = palette.color(QPalette::Window).lightness();
    const int text = palette.color(QPalette::WindowText).lightness();
    // Lightness 240 for the window and 20 for the text gives Light; equal values count as Dark.
    return window > text ? ColorScheme::Light : ColorScheme::Dark;
}

bool PaletteSystemAppearance::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        const ColorScheme now = schemeOfPalette();
        if (now != m_scheme) {
            m_scheme = now;
            emit colorSchemeChanged();
        }
    }
    return SystemAppearance::eventFilter(watched, event);
}

#if !defined(Q_OS_LINUX) && !defined(Q_OS_WIN)
std::unique_ptr<SystemAppearance> SystemAppearance::createForPlatform()
{
    return std::make_unique<PaletteSystemAppearance>();
}
#endif
