#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// Paints a presence glyph on a 20 × 20 grid scaled to the item: a disc (online), a crescent
// (idle), a disc with a bar in `cutout` across it (dnd) or a ring (offline).
class PresenceGlyph : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString presence READ presence WRITE setPresence NOTIFY presenceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor cutout READ cutout WRITE setCutout NOTIFY cutoutChanged)
public:
    explicit PresenceGlyph(QQuickItem *parent = nullptr);

    QString presence() const { return m_presence; }
    void setPresence(const QString &presence);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor cutout() const { return m_cutout; }
    void setCutout(const QColor &color);

    void paint(QPainter *painter) override;

signals:
    void presenceChanged();
    void colorChanged();
    void cutoutChanged();

private:
    QString m_presence = QStringLiteral("offline");
    QColor m_color;
    QColor m_cutout;
};
