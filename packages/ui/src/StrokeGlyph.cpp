/*
 * Paints a named vector outline. Setting the name looks the path up once and keeps it, so paint()
 * only scales and strokes it; each setter that changes something schedules a repaint with
 * update().
 */
#include "StrokeGlyph.h"

#include "IconGlyphs.h"

#include <QPainter>
#include <QPen>

StrokeGlyph::StrokeGlyph(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // Small glyphs repaint cheaply; the item is redrawn at its real size on every resize.
    setRenderTarget(QQuickPaintedItem::Image);
}

void StrokeGlyph::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    m_path = IconGlyphs::painterPath(name);
    emit nameChanged();
    update();
}

void StrokeGlyph::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void StrokeGlyph::setStrokeWidth(qreal width)
{
    if (qFuzzyCompare(width, m_strokeWidth))
        return;
    m_strokeWidth = width;
    emit strokeWidthChanged();
    update();
}

void StrokeGlyph::paint(QPainter *painter)
{
    if (m_path.isEmpty() || width() <= 0 || height() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The scale applies to the pen as well, so the stroke width is in grid units: at 48 by 48
    // pixels the factor is 2 and a width of 1.8 draws 3.6 pixels wide. An item that is not square
    // stretches the glyph.
    painter->scale(width() / 24.0, height() / 24.0);
    QPen pen(m_color, m_strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(m_path);
}
