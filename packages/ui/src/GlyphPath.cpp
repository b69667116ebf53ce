/*
 * Turns path text into a QPainterPath in one pass from left to right. parseGlyphPath() pulls
 * commands and numbers from a Reader, carries the current point, the subpath's start and the last
 * control point from one segment to the next, and has arcTo() turn arcs into cubics. The first
 * malformed token ends the parse with no result, so a half-built path is not handed out. Blank
 * text gives an empty path, not a failure.
 */
#include "GlyphPath.h"

#include <QPointF>
#include <QtMath>
#include <cmath>

namespace {

// A cursor over the text whose reading methods first skip white space and commas. The view doesn't
// own its characters, so the text must outlive the reader.
class Reader
{
public:
    explicit Reader(QStringView text) : m_text(text) {}

    void skipSeparators()
    {
        while (m_pos < m_text.size()
               && (m_text[m_pos].isSpace() || m_text[m_pos] == QLatin1Char(',')))
            ++m_pos;
    }
    bool atEnd()
    {
        skipSeparators();
        return m_pos >= m_text.size();
    }
    bool atNumber()
    {
        skipSeparators();
        if (m_pos >= m_text.size())
            return false;
        const QChar c = m_text[m_pos];
        return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+')
               || c == QLatin1Char('.');
    }
    std::optional<QChar> command()
    {
        skipSeparators();
        if (m_pos >= m_text.size() || !m_text[m_pos].isLetter())
            return std::nullopt;
        return m_text[m_pos++];
    }
    // Takes the longest number at the cursor, so neighbours need no separator: "1.5.5-2" reads as
    // 1.5, .5 and -2.
    std::optional<double> number()
    {
        skipSeparators();
        const qsizetype start = m_pos;
        auto digits = [this] {
            const qsizetype from = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos].isDigit())
                ++m_pos;
            return m_pos > from;
        };
        if (m_pos < m_text.size()
            && (m_text[m_pos] == QLatin1Char('-') || m_text[m_pos] == QLatin1Char('+')))
            ++m_pos;
        bool any = digits();
        if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('.')) {
            ++m_pos;
            // digits() stands first: the other way round, a matched whole part would short-circuit
            // it and leave the fraction unread.
            any = digits() || any;
        }
        if (!any) {
            // A lone sign or point is no number; the cursor returns to where it began.
            m_pos = start;
            return std::nullopt;
        }
        if (m_pos < m_text.size()
            && (m_text[m_pos] == QLatin1Char('e') || m_text[m_pos] == QLatin1Char('E'))) {
            const qsizetype mark = m_pos++;
            if (m_pos < m_text.size()
                && (m_text[m_pos] == QLatin1Char('-') || m_text[m_pos] == QLatin1Char('+')))
                ++m_pos;
            // An "e" without digits is no exponent, so it is left for the next read.
            if (!digits())
                m_pos = mark;
        }
        bool ok = false;
        const double value = m_text.sliced(start, m_pos - start).toDouble(&ok);
        // Refuses values too large for a double, such as 1e999.
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        return value;
    }
    // An arc flag: a single 0 or 1, which may touch the next number ("a1 1 0 011 1").
    std::optional<bool> flag()
    {
        skipSeparators();
        if (m_pos < m_text.size()
            && (m_text[m_pos] == QLatin1Char('0') || m_text[m_pos] == QLatin1Char('1')))
            return m_text[m_pos++] == QLatin1Char('1');
        return std::nullopt;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// Signed angle from u to v in radians, from the cross and dot products, so neither needs unit
// length. From (1, 0) to (0, 1) it is atan2(1, 0), a quarter turn.
double angleBetween(QPointF u, QPointF v)
{
    const double a = std::atan2(u.x() * v.y() - u.y() * v.x(), u.x() * v.x() + u.y() * v.y());
    return a;
}

// The elliptical arc of SVG, from `from` to `to`, as cubic Béziers (at most a quarter turn
// each).
void arcTo(QPainterPath &path, QPointF from, double rx, double ry, double rotationDegrees,
           bool largeArc, bool sweep, QPointF to)
{
    // An arc between equal points draws nothing, so a full circle takes two arcs.
    if (from == to)
        return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    const double phi = qDegreesToRadians(rotationDegrees);
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes: with the chord's midpoint as origin, the
    // ends lie at (x1, y1) and (-x1, -y1).
    const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;
    // Radii too small for the chord grow until the arc just fits.
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // For a level chord of 10 and radii of 4, lambda is 25/16, so both radii grow by 1.25 to 5.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Rounding can take num just below 0 when the radii barely fit; the clamp keeps the root from
    // becoming NaN.
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // Two ellipses with these radii pass through both ends; the flags pick the centre, on one side
    // of the chord or the other.
    if (largeArc == sweep)
        coef = -coef;
    const double cxp = coef * rx * y1 / ry;
    const double cyp = -coef * ry * x1 / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (from.x() + to.x()) / 2;
    const double cy = sinPhi * cxp + cosPhi * cyp + (from.y() + to.y()) / 2;

    const QPointF u((x1 - cxp) / rx, (y1 - cyp) / ry);
    const QPointF v((-x1 - cxp) / rx, (-y1 - cyp) / ry);
    double start = angleBetween(QPointF(1, 0), u);
    double delta = angleBetween(u, v);
    // Gives delta the direction that sweep asks for: without sweep, a quarter turn of +π/2 becomes
    // -3π/2.
    if (!sweep && delta > 0)
        delta -= 2 * M_PI;
    else if (sweep && delta < 0)
        delta += 2 * M_PI;

    // The 1e-9 absorbs rounding, so a half turn that comes out slightly above π still makes two
    // segments, not three.
    const int segments = std::max(1, int(std::ceil(std::abs(delta) / (M_PI / 2) - 1e-9)));
    const double step = delta / segments;
    // Length of the control handles on a unit circle, about 0.5523 for a quarter turn. It is
    // negative for a negative step, which points the handles the right way.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    // Takes the unit-circle point at angle a, shifted by (ox, oy), then scales, rotates and moves
    // it onto the ellipse.
    auto point = [&](double a, double ox, double oy) {
        const double ex = rx * (std::cos(a) + ox), ey = ry * (std::sin(a) + oy);
        return QPointF(cx + cosPhi * ex - sinPhi * ey, cy + sinPhi * ex + cosPhi * ey);
    };
    for (int i = 0; i < segments; ++i) {
        const double a0 = start + i * step, a1 = a0 + step;
        const QPointF c1 = point(a0, -k * std::sin(a0), k * std::cos(a0));
        const QPointF c2 = point(a1, k * std::sin(a1), -k * std::cos(a1));
        // The last piece ends exactly on `to`, so rounding leaves no gap before the next segment.
        const QPointF end = i == segments - 1 ? to : point(a1, 0, 0);
        path.cubicTo(c1, c2, end);
    }
}

} // namespace

std::optional<QPainterPath> parseGlyphPath(QStringView data)
{
    Reader in(data);
    QPainterPath path;
    QPointF current, subpathStart, lastControl;
    QChar previous;
    std::optional<QChar> cmd;

    while (!in.atEnd()) {
        if (auto next = in.command()) {
            // Path data opens with a move.
            if (!cmd && next->toUpper() != QLatin1Char('M'))
                return std::nullopt;
            cmd = next;
        }
        else if (!cmd || !in.atNumber())
            return std::nullopt;
        // Numbers after a command repeat it (after M, as L).
        const QChar c = *cmd;
        const bool rel = c.isLower();
        // The point before the command; every pair of a relative curve counts from it, not from
        // the pair before.
        const QPointF base = rel ? current : QPointF();
        auto coords = [&in](int count, double *out) {
            for (int i = 0; i < count; ++i) {
                const auto v = in.number();
                if (!v)
                    return false;
                out[i] = *v;
            }
            return true;
        };
        double v[7];
        // A letter outside Latin-1 becomes 0 here and ends in the default case.
        switch (c.toUpper().toLatin1()) {
        case 'M':
            if (!coords(2, v))
                return std::nullopt;
            current = base + QPointF(v[0], v[1]);
            path.moveTo(current);
            subpathStart = current;
            cmd = rel ? QLatin1Char('l') : QLatin1Char('L');
            break;
        case 'L':
            if (!coords(2, v))
                return std::nullopt;
            current = base + QPointF(v[0], v[1]);
            path.lineTo(current);
            break;
        case 'H':
            if (!coords(1, v))
                return std::nullopt;
            current.setX(rel ? current.x() + v[0] : v[0]);
            path.lineTo(current);
            break;
        case 'V':
            if (!coords(1, v))
                return std::nullopt;
            current.setY(rel ? current.y() + v[0] : v[0]);
            path.lineTo(current);
            break;
        case 'C':
        case 'S': {
            const bool smooth = c.toUpper() == QLatin1Char('S');
            if (!coords(smooth ? 4 : 6, v))
                return std::nullopt;
            // Only a curve of the same family leaves a control point to mirror. With the last
            // control at (2, 3) and the current point at (4, 3), the mirrored one is (6, 3).
            const bool follows = QStringLiteral("CcSs").contains(previous);
            const QPointF c1 = smooth ? (follows ? 2 * current - lastControl : current)
                                      : base + QPointF(v[0], v[1]);
            // S leaves out the first control point, so its second one starts at v[0] rather than
            // v[2].
            const int o = smooth ? 0 : 2;
            const QPointF c2 = base + QPointF(v[o], v[o + 1]);
            const QPointF end = base + QPointF(v[o + 2], v[o + 3]);
            path.cubicTo(c1, c2, end);
            lastControl = c2;
            current = end;
            break;
        }
        case 'Q':
        case 'T': {
            const bool smooth = c.toUpper() == QLatin1Char('T');
            if (!coords(smooth ? 2 : 4, v))
                return std::nullopt;
            const bool follows = QStringLiteral("QqTt").contains(previous);
            const QPointF control = smooth ? (follows ? 2 * current - lastControl : current)
                                           : base + QPointF(v[0], v[1]);
            const int o = smooth ? 0 : 2;
            const QPointF end = base + QPointF(v[o], v[o + 1]);
            path.quadTo(control, end);
            // A mirrored control is stored too, so a chain of T commands keeps mirroring.
            lastControl = control;
            current = end;
            break;
        }
        case 'A': {
            if (!coords(3, v))
                return std::nullopt;
            const auto large = in.flag();
            // Not read when the first flag failed, so testing sweep alone covers both.
            const auto sweep = large ? in.flag() : std::nullopt;
            if (!sweep || !coords(2, v + 3))
                return std::nullopt;
            const QPointF end = base + QPointF(v[3], v[4]);
            arcTo(path, current, v[0], v[1], v[2], *large, *sweep, end);
            current = end;
            break;
        }
        case 'Z':
            path.closeSubpath();
            // Relative commands after Z count from the start of the closed subpath.
            current = subpathStart;
            // A following number is an error: Z takes none.
            previous = c;
            // cmd is still Z, so an unread number would bring the loop back to this case without
            // end.
            if (!in.atEnd() && in.atNumber())
                return std::nullopt;
            continue;
        default:
            return std::nullopt;
        }
        previous = c;
    }
    return path;
}
