#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The stroke outlines of the icon set, on a 24-unit grid, as SVG path data (one path per glyph;
// every part is an open or closed stroke, nothing is filled).
class IconGlyphs : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList names READ names CONSTANT)
public:
    using QObject::QObject;

    static const QStringList &names();
    // Empty for a name outside the set.
    Q_INVOKABLE static QString path(const QString &name);
    // The glyph as a small SVG document (a data URL) in `color`: no fill, round caps and joins.
    // Empty for a name outside the set.
    Q_INVOKABLE static QUrl source(const QString &name, const QColor &color,
                                   qreal strokeWidth = 1.8);
};
