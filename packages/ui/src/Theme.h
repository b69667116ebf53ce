#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The visual tokens every view binds to. The inputs mirror the window's appearance state
// (theme, accent, density, reduced motion, font scale); every colour token is resolved from
// them at once, so a change of input restyles the whole interface in one step.
//
// Colour tokens are named after their CSS-like names in camelCase (`--muted-foreground` is
// `mutedForeground`). `--accent` is the one exception: `accent` is the input naming the user's
// accent colour, so the neutral highlight token is `accentColor`.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(QString accent READ accent WRITE setAccent NOTIFY accentChanged)
    Q_PROPERTY(
        bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)
    // The system asks for reduced transparency: glass surfaces draw their plain fill.
    Q_PROPERTY(bool reducedTransparency READ reducedTransparency WRITE setReducedTransparency NOTIFY
                   reducedTransparencyChanged)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY compactChanged)
    Q_PROPERTY(qreal fontScale READ fontScale WRITE setFontScale NOTIFY fontScaleChanged)

    Q_PROPERTY(bool isLight READ isLight NOTIFY paletteChanged)
    Q_PROPERTY(QString colorScheme READ colorScheme NOTIFY paletteChanged)
    Q_PROPERTY(QColor background READ background NOTIFY paletteChanged)
    Q_PROPERTY(QColor foreground READ foreground NOTIFY paletteChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY paletteChanged)
    Q_PROPERTY(QColor secondaryForeground READ secondaryForeground NOTIFY paletteChanged)
    Q_PROPERTY(QColor muted READ muted NOTIFY paletteChanged)
    Q_PROPERTY(QColor mutedForeground READ mutedForeground NOTIFY paletteChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY paletteChanged)
    Q_PROPERTY(QColor accentForeground READ accentForeground NOTIFY paletteChanged)
    Q_PROPERTY(QColor destructive READ destructive NOTIFY paletteChanged)
    Q_PROPERTY(QColor destructiveForeground READ destructiveForeground NOTIFY paletteChanged)
    Q_PROPERTY(QColor border READ border NOTIFY paletteChanged)
    Q_PROPERTY(QColor input READ input NOTIFY paletteChanged)
    Q_PROPERTY(QColor sidebar READ sidebar NOTIFY paletteChanged)
    Q_PROPERTY(QColor members READ members NOTIFY paletteChanged)
    Q_PROPERTY(QColor card READ card NOTIFY paletteChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY paletteChanged)
    Q_PROPERTY(QColor ring READ ring NOTIFY paletteChanged)
    Q_PROPERTY(QColor primaryForeground READ primaryForeground NOTIFY paletteChanged)
    // Fixed colours of the shared control styles that differ only between light and dark.
    Q_PROPERTY(QColor fieldLabel READ fieldLabel NOTIFY paletteChanged)
    Q_PROPERTY(QColor inlineError READ inlineError NOTIFY paletteChanged)

    Q_PROPERTY(int radius READ radius CONSTANT)
    Q_PROPERTY(int radiusSmall READ radiusSmall CONSTANT)
    Q_PROPERTY(int radiusControl READ radiusControl CONSTANT)
    Q_PROPERTY(int radiusPanel READ radiusPanel CONSTANT)
    Q_PROPERTY(int motionFast READ motionFast NOTIFY reducedMotionChanged)
    Q_PROPERTY(int motionEnter READ motionEnter NOTIFY reducedMotionChanged)
    // Control points of --ease-out, ready for `easing.bezierCurve`.
    Q_PROPERTY(QVariantList easeOut READ easeOut CONSTANT)

    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(int baseFontPixelSize READ baseFontPixelSize NOTIFY fontScaleChanged)
    Q_PROPERTY(qreal lineHeight READ lineHeight CONSTANT)
    // Whether the scene graph draws shader effects (glows, soft shadows, the frosted glass).
    // Under the software renderer it draws none of them, so the views do not make them at all.
    Q_PROPERTY(bool shaderEffects READ shaderEffects CONSTANT)

public:
    explicit Theme(QObject *parent = nullptr);

    QString theme() const { return m_theme; }
    void setTheme(const QString &name);
    QString accent() const { return m_accent; }
    void setAccent(const QString &name);
    bool reducedMotion() const { return m_reducedMotion; }
    void setReducedMotion(bool on);
    bool reducedTransparency() const { return m_reducedTransparency; }
    void setReducedTransparency(bool on);
    bool compact() const { return m_compact; }
    void setCompact(bool on);
    qreal fontScale() const { return m_fontScale; }
    void setFontScale(qreal scale);

    bool isLight() const { return m_theme == QLatin1String("light"); }
    QString colorScheme() const;

    QColor background() const;
    QColor foreground() const;
    QColor secondary() const;
    QColor secondaryForeground() const;
    QColor muted() const;
    QColor mutedForeground() const;
    QColor accentColor() const;
    QColor accentForeground() const;
    QColor destructive() const;
    QColor destructiveForeground() const;
    QColor border() const;
    QColor input() const;
    QColor sidebar() const;
    QColor members() const;
    QColor card() const { return secondary(); }
    QColor primary() const;
    QColor ring() const { return primary(); }
    QColor primaryForeground() const;
    QColor fieldLabel() const;
    QColor inlineError() const;

    int radius() const { return 16; }
    int radiusSmall() const { return 14; }
    int radiusControl() const { return 14; }
    int radiusPanel() const { return 24; }
    int motionFast() const { return duration(140); }
    int motionEnter() const { return duration(240); }
    QVariantList easeOut() const;

    QString fontFamily() const;
    int baseFontPixelSize() const;
    qreal lineHeight() const { return 1.5; }
    // Known once the process has made its first window: that fixes the scene graph's backend.
    static bool shaderEffects();

    // A duration in milliseconds as the views should run it: zero under reduced motion, so
    // every animation lands at its end state at once.
    Q_INVOKABLE int duration(int milliseconds) const;
    // `color` with its alpha channel replaced ("--primary at 10 %").
    Q_INVOKABLE QColor alpha(const QColor &color, qreal opacity) const;

    // Record-driven palettes (they follow the theme but not the accent).
    Q_INVOKABLE QColor presenceColor(const QString &status) const;
    Q_INVOKABLE QColor nameTone(const QString &nameColor) const;
    // Invalid (transparent) when the accent draws nothing ("none" or unknown).
    Q_INVOKABLE QColor profileAccentColor(const QString &profileAccent) const;

    // Registers the interface's embedded faces (Inter in its four weights) once per
    // process; returns their family name, or an empty text when they could not be registered.
    // Safe to call from any thread.
    static QString ensureFonts();

signals:
    void themeChanged();
    void accentChanged();
    void reducedMotionChanged();
    void reducedTransparencyChanged();
    void compactChanged();
    void fontScaleChanged();
    void paletteChanged();

private:
    QString m_theme;
    QString m_accent;
    bool m_reducedMotion = false;
    bool m_reducedTransparency = false;
    bool m_compact = false;
    qreal m_fontScale = 1.0;
};
