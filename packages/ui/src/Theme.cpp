/*
 * Resolves theme and accent names into colours, and holds the motion, density and font settings
 * beside them. The setters store only names the tables know, so the getters can look colours up on
 * each read without caching. A theme colour comes from the theme's override list or else from the
 * midnight palette; the primary pair comes from the accent table alone. Both setters emit
 * paletteChanged after storing the new name, which makes the bound views read their colours again.
 * The fonts are registered once per process, on first need.
 */
#include "Theme.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QResource>
#include <array>
#include <initializer_list>

Q_LOGGING_CATEGORY(lcUi, "veskar.ui")

namespace {

// The enumerators index Palette, so their order must match the rows of kMidnight. A new token goes
// before TokenCount, which sizes the array, and needs its row at the same position there.
enum Token {
    Background,
    Foreground,
    Secondary,
    SecondaryForeground,
    Muted,
    MutedForeground,
    Accent,
    AccentForeground,
    Destructive,
    DestructiveForeground,
    Border,
    Input,
    Sidebar,
    Members,
    TokenCount
};

using Palette = std::array<QRgb, TokenCount>;

struct Override
{
    Token token;
    QRgb rgb;
};

// "midnight" is complete; the other themes list only what they change.
constexpr Palette kMidnight = {
    0xFF0B111E, // background
    0xFFF8FAFC, // foreground
    0xFF1A212E, // secondary
    0xFFF8FAFC, // secondary-foreground
    0xFF161C27, // muted
    0xFF8D9BB0, // muted-foreground
    0xFF222C39, // accent
    0xFFF8FAFC, // accent-foreground
    0xFFD83131, // destructive
    0xFFFFFFFF, // destructive-foreground
    0xFF28313E, // border
    0xFF2C3644, // input
    0xFF0E1420, // sidebar
    0xFF111622, // members
};

// Tokens left out, such as Foreground and Input, keep their midnight colours.
const std::initializer_list<Override> kGraphite = {
    {Background, 0xFF1A1B1E}, {Secondary, 0xFF26282C}, {Muted, 0xFF1E2024},   {Accent, 0xFF2F3237},
    {Border, 0xFF37393F},     {Sidebar, 0xFF151619},   {Members, 0xFF1C1E21},
};

// Only the two destructive tokens are inherited from midnight here. A token added later needs an
// entry if its midnight colour does not suit a light background.
const std::initializer_list<Override> kLight = {
    {Background, 0xFFF5F7FA}, {Foreground, 0xFF0E1525},
    {Secondary, 0xFFE4EBF1},  {SecondaryForeground, 0xFF0E1525},
    {Muted, 0xFFECF0F4},      {MutedForeground, 0xFF546378},
    {Accent, 0xFFD8E0E9},     {AccentForeground, 0xFF0E1525},
    {Border, 0xFFC8D0DA},     {Input, 0xFFBCC5D2},
    {Sidebar, 0xFFE8ECF2},    {Members, 0xFFEEF2F6},
};

struct AccentSet
{
    const char *name;
    QRgb primary;
    QRgb primaryForeground;
};

// The first entry is the default.
constexpr std::array<AccentSet, 4> kAccents = {{
    {"cyan", 0xFF07B6D5, 0xFF090E1A},
    {"violet", 0xFF975FF1, 0xFFFFFFFF},
    {"blue", 0xFF298DFF, 0xFFFFFFFF},
    {"rose", 0xFFEE4F7E, 0xFFFFFFFF},
}};

// An unknown name gives the first entry, so the result is always a row of the static table and the
// reference stays valid.
const AccentSet &accentSet(const QString &name)
{
    for (const AccentSet &set : kAccents) {
        if (name == QLatin1String(set.name))
            return set;
    }
    return kAccents.front();
}

// Searches the overrides first, then falls back to midnight. For example, Border under "graphite"
// is found in the list as 0xFF37393F, while Input is not listed there and gives 0xFF2C3644 from
// kMidnight. TokenCount is not a valid argument, since it lies one past the end of the palette.
QRgb token(const QString &theme, Token t)
{
    const std::initializer_list<Override> *overrides = nullptr;
    if (theme == QLatin1String("graphite"))
        overrides = &kGraphite;
    else if (theme == QLatin1String("light"))
        overrides = &kLight;
    if (overrides) {
        for (const Override &o : *overrides) {
            if (o.token == t)
                return o.rgb;
        }
    }
    return kMidnight[t];
}

// One colour in two shades: `light` is used under the light theme, `dark` under both midnight and
// graphite.
struct Tone
{
    const char *key;
    QRgb dark;
    QRgb light;
};

constexpr std::array<Tone, 4> kPresence = {{
    {"online", 0xFF4ADEA3, 0xFF047857},
    {"idle", 0xFFFBBF24, 0xFF92400E},
    {"dnd", 0xFFFB7185, 0xFFBE123C},
    {"offline", 0xFF94A3B8, 0xFF526277},
}};

constexpr std::array<Tone, 4> kNameTones = {{
    {"cyan", 0xFF7DDFE8, 0xFF0A6D76},
    {"violet", 0xFFCAA8FA, 0xFF4F1B98},
    {"rose", 0xFFF7A1BE, 0xFF981B44},
    {"gold", 0xFFF6D379, 0xFF7E4C07},
}};

// A single shade per key, used unchanged under light and dark themes.
constexpr std::array<std::pair<const char *, QRgb>, 4> kProfileAccents = {{
    {"violet", 0xFFA65AF2},
    {"cyan", 0xFF0CC6DF},
    {"rose", 0xFFF25A94},
    {"gold", 0xFFF2B336},
}};

// Returns a pointer into the given table, or null for an unknown key. Callers must handle null and
// choose their own fallback.
const Tone *findTone(const auto &table, const QString &key)
{
    for (const Tone &tone : table) {
        if (key == QLatin1String(tone.key))
            return &tone;
    }
    return nullptr;
}

// Must know the same names as token(): a theme added only there would be turned into "midnight" by
// setTheme.
QString normalisedTheme(const QString &name)
{
    if (name == QLatin1String("graphite") || name == QLatin1String("light"))
        return name;
    return QStringLiteral("midnight");
}

} // namespace

Theme::Theme(QObject *parent)
    : QObject(parent), m_theme(QStringLiteral("midnight")), m_accent(QStringLiteral("cyan"))
{
    ensureFonts();
}

QString Theme::ensureFonts()
{
    // The static local runs the lambda once, and threads arriving meanwhile wait for its result. A
    // failed load is therefore not tried again in this process.
    static const QString family = [] {
        QString name;
        for (const char *face : {"Regular", "Medium", "SemiBold", "Bold"}) {
            const QResource resource(
                QStringLiteral(":/fonts/Inter-%1.otf").arg(QLatin1String(face)));
            // Embedded uncompressed, the face is read in place; a copy would only cost memory.
            const QByteArray data =
                resource.compressionAlgorithm() == QResource::NoCompression
                    ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                              resource.size())
                    : resource.uncompressedData();
            // Empty data means the resource is missing or unreadable. It is treated like a
            // rejected font: a warning, then on to the next face, so one bad file does not cost
            // the others.
            const int id = data.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(data);
            if (id < 0) {
                qCWarning(lcUi) << "Could not load font" << resource.fileName();
                continue;
            }
            // The family name is taken from the first face that loads and reports one. It stays
            // empty if none does, which fontFamily() checks for.
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (name.isEmpty() && !families.isEmpty())
                name = families.constFirst();
        }
        return name;
    }();
    return family;
}

void Theme::setTheme(const QString &name)
{
    // The comparison uses the resolved name, so an unknown name while midnight is active changes
    // nothing and emits nothing.
    const QString resolved = normalisedTheme(name);
    if (resolved == m_theme)
        return;
    m_theme = resolved;
    emit themeChanged();
    emit paletteChanged();
}

void Theme::setAccent(const QString &name)
{
    // Storing the name from the table means that accent() reports "cyan" after an unknown name was
    // set.
    const QString resolved = QLatin1String(accentSet(name).name);
    if (resolved == m_accent)
        return;
    m_accent = resolved;
    emit accentChanged();
    emit paletteChanged();
}

void Theme::setReducedMotion(bool on)
{
    if (on == m_reducedMotion)
        return;
    m_reducedMotion = on;
    emit reducedMotionChanged();
}

void Theme::setReducedTransparency(bool on)
{
    if (on == m_reducedTransparency)
        return;
    m_reducedTransparency = on;
    emit reducedTransparencyChanged();
}

void Theme::setCompact(bool on)
{
    if (on == m_compact)
        return;
    m_compact = on;
    emit compactChanged();
}

// The limits themselves are excluded, so 0.5 and 3.0 also become 1.0. The negated test catches NaN
// too, because its comparisons are false.
void Theme::setFontScale(qreal scale)
{
    // A scale that would make text vanish or explode is a bad preference, not a request.
    if (!(scale > 0.5 && scale < 3.0))
        scale = 1.0;
    if (qFuzzyCompare(scale, m_fontScale))
        return;
    m_fontScale = scale;
    emit fontScaleChanged();
}

QString Theme::colorScheme() const
{
    return isLight() ? QStringLiteral("light") : QStringLiteral("dark");
}

QColor Theme::background() const
{
    return QColor::fromRgb(token(m_theme, Background));
}
QColor Theme::foreground() const
{
    return QColor::fromRgb(token(m_theme, Foreground));
}
QColor Theme::secondary() const
{
    return QColor::fromRgb(token(m_theme, Secondary));
}
QColor Theme::secondaryForeground() const
{
    return QColor::fromRgb(token(m_theme, SecondaryForeground));
}
QColor Theme::muted() const
{
    return QColor::fromRgb(token(m_theme, Muted));
}
QColor Theme::mutedForeground() const
{
    return QColor::fromRgb(token(m_theme, MutedForeground));
}
QColor Theme::accentColor() const
{
    return QColor::fromRgb(token(m_theme, Accent));
}
QColor Theme::accentForeground() const
{
    return QColor::fromRgb(token(m_theme, AccentForeground));
}
QColor Theme::destructive() const
{
    return QColor::fromRgb(token(m_theme, Destructive));
}
QColor Theme::destructiveForeground() const
{
    return QColor::fromRgb(token(m_theme, DestructiveForeground));
}
QColor Theme::border() const
{
    return QColor::fromRgb(token(m_theme, Border));
}
QColor Theme::input() const
{
    return QColor::fromRgb(token(m_theme, Input));
}
QColor Theme::sidebar() const
{
    return QColor::fromRgb(token(m_theme, Sidebar));
}
QColor Theme::members() const
{
    return QColor::fromRgb(token(m_theme, Members));
}
// Depends on the accent only, so it is the same shade under each theme.
QColor Theme::primary() const
{
    return QColor::fromRgb(accentSet(m_accent).primary);
}
QColor Theme::primaryForeground() const
{
    return QColor::fromRgb(accentSet(m_accent).primaryForeground);
}
QColor Theme::fieldLabel() const
{
    return isLight() ? QColor(51, 65, 85) : QColor(203, 213, 225);
}
QColor Theme::inlineError() const
{
    return isLight() ? QColor(0x9F, 0x12, 0x39) : QColor(0xFD, 0xA4, 0xAF);
}

// Three points as x, y pairs: two control points and the end point, which must be (1, 1) for an
// easing curve.
QVariantList Theme::easeOut() const
{
    return {0.22, 1.0, 0.36, 1.0, 1.0, 1.0};
}

QString Theme::fontFamily() const
{
    // Falls back to the application's own font family when no embedded face could be registered.
    const QString inter = ensureFonts();
    return inter.isEmpty() ? QGuiApplication::font().family() : inter;
}

bool Theme::shaderEffects()
{
    // Until a window exists the backend is not chosen yet; the effects then decide for
    // themselves once they are shown.
    return QQuickWindow::sceneGraphBackend() != QLatin1String("software");
}

int Theme::baseFontPixelSize() const
{
    // Rounds to whole pixels: a scale of 1.1 gives 17.6, hence 18.
    return qRound(16 * m_fontScale);
}

int Theme::duration(int milliseconds) const
{
    return m_reducedMotion ? 0 : milliseconds;
}

QColor Theme::alpha(const QColor &color, qreal opacity) const
{
    // The opacity replaces the alpha the colour had and is not multiplied with it: a
    // half-transparent colour at 0.1 ends at 0.1. Values outside 0 to 1 are clamped, since
    // setAlphaF expects that range.
    QColor c = color;
    c.setAlphaF(float(qBound(0.0, opacity, 1.0)));
    return c;
}

QColor Theme::presenceColor(const QString &status) const
{
    // An unknown status is shown as offline. The second lookup cannot give null as long as
    // kPresence keeps its "offline" row.
    const Tone *tone = findTone(kPresence, status);
    if (!tone)
        tone = findTone(kPresence, QStringLiteral("offline"));
    return QColor::fromRgb(isLight() ? tone->light : tone->dark);
}

QColor Theme::nameTone(const QString &nameColor) const
{
    // An unknown or empty tone name falls back to the normal text colour, so the name stays
    // readable in the current theme.
    const Tone *tone = findTone(kNameTones, nameColor);
    if (!tone)
        return foreground();
    return QColor::fromRgb(isLight() ? tone->light : tone->dark);
}

QColor Theme::profileAccentColor(const QString &profileAccent) const
{
    for (const auto &[key, rgb] : kProfileAccents) {
        if (profileAccent == QLatin1String(key))
            return QColor::fromRgb(rgb);
    }
    return {};
}
