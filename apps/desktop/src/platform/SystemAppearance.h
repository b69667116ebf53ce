#pragma once

#include <QObject>
#include <memory>

class QQmlEngine;

// The operating system's appearance settings that the interface follows: the light or dark
// colour scheme, and the accessibility wishes for less motion, less transparency and high
// contrast. A setting the platform does not report reads as "no wish" (false, or Unknown).
class SystemAppearance : public QObject
{
    Q_OBJECT
public:
    enum class ColorScheme { Unknown, Light, Dark };
    Q_ENUM(ColorScheme)

    using QObject::QObject;

    virtual ColorScheme colorScheme() const = 0;
    virtual bool reducedMotion() const = 0;
    virtual bool reducedTransparency() const = 0;
    virtual bool highContrast() const = 0;

    // The real implementation of this platform.
    static std::unique_ptr<SystemAppearance> createForPlatform();

    // The instance the views of `engine` follow: the one handed in with `use`, else a platform
    // one created on first use and owned by the engine.
    static SystemAppearance *of(QQmlEngine *engine);
    static void use(QQmlEngine &engine, SystemAppearance *appearance);

signals:
    void colorSchemeChanged();
    // Reduced motion, reduced transparency or high contrast changed.
    void accessibilityChanged();
};

// Set by tests; every setter notifies like the platform would.
class MemorySystemAppearance final : public SystemAppearance
{
    Q_OBJECT
public:
    using SystemAppearance::SystemAppearance;

    ColorScheme colorScheme() const override { return m_scheme; }
    bool reducedMotion() const override { return m_reducedMotion; }
    bool reducedTransparency() const override { return m_reducedTransparency; }
    bool highContrast() const override { return m_highContrast; }

    void setColorScheme(ColorScheme scheme);
    void setReducedMotion(bool on);
    void setReducedTransparency(bool on);
    void setHighContrast(bool on);

private:
    ColorScheme m_scheme = ColorScheme::Unknown;
    bool m_reducedMotion = false;
    bool m_reducedTransparency = false;
    bool m_highContrast = false;
};

// The application palette's idea of light or dark: the fallback where the platform has no
// better source. Follows palette changes.
class PaletteSystemAppearance : public SystemAppearance
{
    Q_OBJECT
public:
    explicit PaletteSystemAppearance(QObject *parent = nullptr);
    ColorScheme colorScheme() const override { return m_scheme; }
    bool reducedMotion() const override { return false; }
    bool reducedTransparency() const override { return false; }
    bool highContrast() const override { return false; }

    static ColorScheme schemeOfPalette();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ColorScheme m_scheme;
};
