#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The system clipboard, written by the copy actions of menus. QML: `Clipboard.copy(text)`
// returns the failure text, or an empty text when the text is on the clipboard.
class Clipboard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    static QString unavailableText();
    static QString failedText();

    Q_INVOKABLE QString copy(const QString &text);
};
