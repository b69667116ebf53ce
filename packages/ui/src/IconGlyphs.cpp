/*
 * Builds the icon outlines as path text, from literals and small shape helpers, and serves them by
 * name. table() holds the text, path() looks it up, and painterPath() parses it with
 * parseGlyphPath() on first use and keeps the result for the life of the process. That store has
 * no lock, so calls to painterPath() must not overlap across threads. A new icon needs an entry in
 * both table() and names().
 */
#include "IconGlyphs.h"

#include "GlyphPath.h"

#include <QHash>
#include <QLoggingCategory>
#include <QtMath>

Q_DECLARE_LOGGING_CATEGORY(lcUi)

namespace {

// QString::number ignores the locale, so the decimal mark is a point; the reader would take a
// comma for a separator. Five significant digits still keep the small offset of dot(), as in
// 19.01.
QString n(double v)
{
    return QString::number(v, 'g', 5);
}

// Two half-turn arcs, because one arc that ends where it starts would draw nothing. circle(12, 12,
// 3) starts at 9 12, runs to 15 12 and comes back.
QString circle(double cx, double cy, double r)
{
    return QStringLiteral("M%1 %2 A%3 %3 0 1 0 %4 %2 A%3 %3 0 1 0 %1 %2 Z")
        .arg(n(cx - r), n(cy), n(r), n(cx + r));
}

// A dot: a zero-length stroke that the round cap draws as a disc.
QString dot(double x, double y)
{
    // QPainterPath drops a line to the point it is already at, so the ends lie 0.01 apart: dot(5,
    // 12) gives "M5 12 L5.01 12".
    return QStringLiteral("M%1 %2 L%3 %2").arg(n(x), n(y), n(x + 0.01));
}

// A cogwheel of eight teeth around the centre.
QString cogwheel()
{
    constexpr int teeth = 8;
    constexpr double outer = 9.6, inner = 7.2, cx = 12, cy = 12;
    QString out;
    for (int i = 0; i < teeth; ++i) {
        const double step = 2 * M_PI / teeth;
        // The quarter turn back puts the first tooth at the top, as y grows downwards. With a step
        // of 45°, a tooth's top corners lie 6.75° and its feet 11.25° to either side of a.
        const double a = i * step - M_PI / 2;
        // Tooth top spans 30 % of the step, flanks 10 % each, the gap the rest.
        const double angles[4] = {a - 0.25 * step, a - 0.15 * step, a + 0.15 * step,
                                  a + 0.25 * step};
        // Pairs with angles: foot, two top corners, foot. The line from one tooth's last foot to
        // the next tooth's first one draws the gap.
        const double radii[4] = {inner, outer, outer, inner};
        for (int k = 0; k < 4; ++k) {
            // Only the first of the 32 corners opens the path; the other 31 are joined by lines,
            // and the Z below closes the outline.
            out += (i == 0 && k == 0) ? QStringLiteral("M") : QStringLiteral(" L");
            out += n(cx + radii[k] * std::cos(angles[k])) + QLatin1Char(' ')
                   + n(cy + radii[k] * std::sin(angles[k]));
        }
    }
    // The hub is a subpath of its own, since circle() begins with a move.
    return out + QStringLiteral(" Z ") + circle(12, 12, 3);
}

// These shared pieces are constructed during static initialisation and read by table(), so nothing
// may ask for an icon from a static initialiser of another translation unit, where they could
// still be empty.
const QString kMic = QStringLiteral("M12 2 A3 3 0 0 1 15 5 V11 A3 3 0 0 1 9 11 V5 "
                                    "A3 3 0 0 1 12 2 Z "
                                    "M19 10 V11 A7 7 0 0 1 5 11 V10 M12 18 V22 M8.5 22 H15.5");
const QString kHeadphones = QStringLiteral(
    "M3 15 V12 A9 9 0 0 1 21 12 V15 "
    "M3 14 H6 A2 2 0 0 1 8 16 V19 A2 2 0 0 1 6 21 H5 A2 2 0 0 1 3 19 Z "
    "M21 14 H18 A2 2 0 0 0 16 16 V19 A2 2 0 0 0 18 21 H19 A2 2 0 0 0 21 19 Z");
// The body that "volume" and "speaker" share; they differ in the number of waves added to it.
const QString kSpeakerBody = QStringLiteral("M11 5 L6 9 H3 V15 H6 L11 19 Z");
// Begins with a move, as kCross does, so appending it starts a new stroke instead of continuing
// the last one.
const QString kNearWave = QStringLiteral(" M15.5 8.5 A5 5 0 0 1 15.5 15.5");
const QString kCross = QStringLiteral(" M3 3 L21 21");

const QHash<QString, QString> &table()
{
    // Built on the first call and then shared by reference. Each text must open with M and keep to
    // what parseGlyphPath() reads: a slip still compiles and shows only as a warning and an empty
    // outline once painterPath() is asked for that icon.
    static const QHash<QString, QString> glyphs = {
        {QStringLiteral("more"), dot(5, 12) + u' ' + dot(12, 12) + u' ' + dot(19, 12)},
        {QStringLiteral("copy"),
         QStringLiteral("M15 9 V6 A2 2 0 0 0 13 4 H6 A2 2 0 0 0 4 6 V13 A2 2 0 0 0 6 15 H9 "
                        "M11 9 H18 A2 2 0 0 1 20 11 V18 A2 2 0 0 1 18 20 H11 A2 2 0 0 1 9 18 V11 "
                        "A2 2 0 0 1 11 9 Z")},
        {QStringLiteral("hash"),
         QStringLiteral("M10 3 L8 21 M16 3 L14 21 M4.5 9 H20.5 M3.5 15 H19.5")},
        {QStringLiteral("volume"),
         kSpeakerBody + kNearWave + QStringLiteral(" M18.5 5.5 A9.2 9.2 0 0 1 18.5 18.5")},
        {QStringLiteral("video"),
         QStringLiteral("M4 6 H14 A2 2 0 0 1 16 8 V16 A2 2 0 0 1 14 18 H4 A2 2 0 0 1 2 16 V8 "
                        "A2 2 0 0 1 4 6 Z M16 10.5 L22 7 V17 L16 13.5")},
        {QStringLiteral("plus"), QStringLiteral("M12 5 V19 M5 12 H19")},
        {QStringLiteral("settings"), cogwheel()},
        {QStringLiteral("mic"), kMic},
        {QStringLiteral("micOff"), kMic + kCross},
        {QStringLiteral("headphones"), kHeadphones},
        {QStringLiteral("headphonesOff"), kHeadphones + kCross},
        {QStringLiteral("phoneOff"),
         QStringLiteral("M2.5 15 C2.5 11 7 8.5 12 8.5 C17 8.5 21.5 11 21.5 15 L18.5 16.5 "
                        "L16 14 V12 C13.4 11.2 10.6 11.2 8 12 V14 L5.5 16.5 Z M4 4 L20 20")},
        {QStringLiteral("send"), QStringLiteral("M22 2 L11 13 M22 2 L15 22 L11 13 L2 9 Z")},
        {QStringLiteral("smile"),
         circle(12, 12, 10) + QStringLiteral(" M8 14 Q12 18 16 14 ") + dot(9, 9) + u' '
             + dot(15, 9)},
        {QStringLiteral("reply"),
         QStringLiteral("M9 17 L4 12 L9 7 M20 18 V16 A4 4 0 0 0 16 12 H4")},
        {QStringLiteral("edit"),
         QStringLiteral("M12 20 H21 M16.5 3.5 A2.12 2.12 0 0 1 19.5 6.5 L7 19 L3 20 L4 16 Z")},
        {QStringLiteral("trash"),
         QStringLiteral("M3 6 H21 M8 6 V4 A2 2 0 0 1 10 2 H14 A2 2 0 0 1 16 4 V6 "
                        "M19 6 L18 20 A2 2 0 0 1 16 22 H8 A2 2 0 0 1 6 20 L5 6 "
                        "M10 11 V17 M14 11 V17")},
        {QStringLiteral("users"),
         circle(9, 7, 4)
             + QStringLiteral(" M2 21 V19 A4 4 0 0 1 6 15 H12 A4 4 0 0 1 16 19 V21 "
                              "M16 3.13 A4 4 0 0 1 16 10.87 M22 21 V19 A4 4 0 0 0 19 15.13")},
        {QStringLiteral("search"), circle(11, 11, 7) + QStringLiteral(" M21 21 L16 16")},
        {QStringLiteral("bell"),
         QStringLiteral("M6 8 A6 6 0 0 1 18 8 C18 15 21 17 21 17 H3 C3 17 6 15 6 8 Z "
                        "M10.3 21 A1.94 1.94 0 0 0 13.7 21")},
        {QStringLiteral("pin"),
         QStringLiteral("M12 17 V22 M9 3 H15 M10 3 V9.5 L6.5 13 V17 H17.5 V13 L14 9.5 V3")},
        {QStringLiteral("menu"), QStringLiteral("M4 6 H20 M4 12 H20 M4 18 H20")},
        {QStringLiteral("x"), QStringLiteral("M18 6 L6 18 M6 6 L18 18")},
        {QStringLiteral("chevron"), QStringLiteral("M9 6 L15 12 L9 18")},
        {QStringLiteral("logout"),
         QStringLiteral("M9 21 H5 A2 2 0 0 1 3 19 V5 A2 2 0 0 1 5 3 H9 "
                        "M16 17 L21 12 L16 7 M21 12 H9")},
        {QStringLiteral("upload"), QStringLiteral("M12 16 V4 M7 9 L12 4 L17 9 M5 20 H19")},
        {QStringLiteral("shield"),
         QStringLiteral("M12 22 C12 22 20 18 20 12 V5 L12 2 L4 5 V12 C4 18 12 22 12 22 Z "
                        "M9 12 L11 14 L15 10")},
        {QStringLiteral("palette"),
         QStringLiteral("M12 2 A10 10 0 0 0 12 22 C13.1 22 14 21.1 14 20 "
                        "C14 19.5 13.8 19 13.5 18.6 "
                        "C13.2 18.3 13 17.8 13 17.3 C13 16.2 13.9 15.3 15 15.3 H17 "
                        "A5 5 0 0 0 22 10.3 C22 5.7 17.5 2 12 2 Z ")
             + dot(7.5, 11) + u' ' + dot(9.5, 6.8) + u' ' + dot(14.5, 6.8) + u' '
             + dot(17.5, 10.5)},
        {QStringLiteral("speaker"), kSpeakerBody + kNearWave},
        {QStringLiteral("keyboard"),
         QStringLiteral("M4 5 H20 A2 2 0 0 1 22 7 V17 A2 2 0 0 1 20 19 H4 A2 2 0 0 1 2 17 V7 "
                        "A2 2 0 0 1 4 5 Z ")
             + dot(6, 9) + u' ' + dot(10, 9) + u' ' + dot(14, 9) + u' ' + dot(18, 9) + u' '
             + dot(8, 13) + u' ' + dot(12, 13) + u' ' + dot(16, 13)
             + QStringLiteral(" M7 16 H17")},
        {QStringLiteral("check"), QStringLiteral("M20 6 L9 17 L4 12")},
    };
    return glyphs;
}

} // namespace

const QStringList &IconGlyphs::names()
{
    // Written out because a QHash has no defined key order. A name present only here would resolve
    // to an empty path, while one present only in table() would resolve but not be listed.
    static const QStringList list = {
        QStringLiteral("more"),     QStringLiteral("copy"),       QStringLiteral("hash"),
        QStringLiteral("volume"),   QStringLiteral("video"),      QStringLiteral("plus"),
        QStringLiteral("settings"), QStringLiteral("mic"),        QStringLiteral("micOff"),
        QStringLiteral("headphones"), QStringLiteral("headphonesOff"), QStringLiteral("phoneOff"),
        QStringLiteral("send"),     QStringLiteral("smile"),      QStringLiteral("reply"),
        QStringLiteral("edit"),     QStringLiteral("trash"),      QStringLiteral("users"),
        QStringLiteral("search"),   QStringLiteral("bell"),       QStringLiteral("pin"),
        QStringLiteral("menu"),     QStringLiteral("x"),          QStringLiteral("chevron"),
        QStringLiteral("logout"),   QStringLiteral("upload"),     QStringLiteral("shield"),
        QStringLiteral("palette"),  QStringLiteral("speaker"),    QStringLiteral("keyboard"),
        QStringLiteral("check"),
    };
    return list;
}

QString IconGlyphs::path(const QString &name)
{
    // value() gives a null string for an unknown name, which painterPath() relies on to recognise
    // one.
    return table().value(name);
}

QPainterPath IconGlyphs::painterPath(const QString &name)
{
    static QHash<QString, QPainterPath> parsed;
    const auto found = parsed.constFind(name);
    if (found != parsed.constEnd())
        return *found;
    const QString data = path(name);
    // Returns before the insert, so unknown names don't pile up in the hash.
    if (data.isEmpty())
        return {};
    const std::optional<QPainterPath> outline = parseGlyphPath(data);
    if (!outline)
        qCWarning(lcUi) << "Icon outline could not be read:" << name;
    // A failed parse is stored as an empty path, so the warning comes once per name and the text
    // isn't parsed again. Returning by value is cheap, as QPainterPath shares its data implicitly.
    return parsed.insert(name, outline.value_or(QPainterPath())).value();
}
