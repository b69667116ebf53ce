#pragma once

#include <QJSValue>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// Runs the chosen entry of an action menu and turns any failure, at once or later, into the one
// text the caller shows beside the subject.
class ActionRunner : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;

    // Calls `action.onSelect()`. A thrown error is reported at once; a returned promise (any
    // object with a `then`) reports its rejection when it comes.
    Q_INVOKABLE void run(const QJSValue &action);
    // The failure's message, or the fixed sentence when it carries none.
    Q_INVOKABLE static QString failureText(const QJSValue &error);
    Q_INVOKABLE void reportFailure(const QJSValue &error);

signals:
    void failed(const QString &message);
};
