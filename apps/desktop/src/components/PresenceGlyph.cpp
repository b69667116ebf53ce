/*
 * Draws a person's presence as a small vector shape chosen by its key. The setters store a value,
 * signal the change and request a repaint; paint then reads the stored key and colours and draws
 * in 20-unit coordinates.
 */
#include "PresenceGlyph.h"

#include "GlyphPath.h"

#include <QPainter>
#include <QPainterPath>

namespace {
const QPainterPath &crescent()
{
    // Parsed on first use and shared by all glyphs; if parsing fails the path is empty and "idle"
    // draws nothing.
    static const QPainterPath path =
        parseGlyphPath(u"M17 11.2A7.2 7.2 0 0 1 8.8 3a7.2 7.2 0 1 0 8.2 8.2Z").value_or(QPainterPath());
    return path;
}
} // namespace

PresenceGlyph::PresenceGlyph(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setRenderTarget(QQuickPaintedItem::Image);
}

void PresenceGlyph::setPresence(const QString &presence)
{
    if (presence == m_presence)
        return;
    m_presence = presence;
    emit presenceChanged();
    update();
}

void PresenceGlyph::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void PresenceGlyph::setCutout(const QColor &color)
{
    if (color == m_cutout)
        return;
    m_cutout = color;
    emit cutoutChanged();
    update();
}

void PresenceGlyph::paint(QPainter *painter)
{
    if (width() <= 0 || height() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->scale(width() / 20.0, height() / 20.0);
    if (m_presence == QLatin1String("idle")) {
        painter->fillPath(crescent(), m_color);
    } else if (m_presence == QLatin1String("online") || m_presence == QLatin1String("dnd")) {
        // Without a pen the disc keeps its radius of exactly 7 units.
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_color);
        painter->drawEllipse(QPointF(10, 10), 7, 7);
        if (m_presence == QLatin1String("dnd")) {
            // The round caps add 1.1 units at each end, so the bar spans 5.4 to 14.6, inside the
            // disc's 3 to 17.
            painter->setPen(QPen(m_cutout, 2.2, Qt::SolidLine, Qt::RoundCap));
            painter->drawLine(QPointF(6.5, 10), QPointF(13.5, 10));
        }
    } else {
        // Any key not matched above also ends here as a ring.
        painter->setPen(QPen(m_color, 2.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(QPointF(10, 10), 6, 6);
    }
}
