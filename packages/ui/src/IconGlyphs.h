#pragma once

#include <QPainterPath>
#include <QObject>
#include <QStringList>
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
    // The outline ready to stroke; empty for a name outside the set.
    static QPainterPath painterPath(const QString &name);
};
