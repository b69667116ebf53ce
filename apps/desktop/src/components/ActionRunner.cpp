/*
 * Calls an action's onSelect handler and emits failed() with a text fit to show when it throws or
 * its promise rejects. With an engine, a small JavaScript wrapper gets the handler and
 * reportFailure() as plain functions, and both kinds of failure come back through the latter.
 */
#include "ActionRunner.h"

#include <QJSEngine>

void ActionRunner::run(const QJSValue &action)
{
    QJSValue onSelect = action.property(QStringLiteral("onSelect"));
    if (!onSelect.isCallable())
        return;
    QJSEngine *engine = qjsEngine(this);
    // The handler runs in JavaScript so that anything it throws, Error or not, is caught here.
    static const char *kInvoke = "(function (fn, report) {"
                                 "  let result;"
                                 "  try { result = fn(); } catch (e) { report(e); return; }"
                                 "  if (result && typeof result.then === 'function')"
                                 "    result.then(undefined, function (e) { report(e); });"
                                 "})";
    // Without an engine the wrapper cannot be evaluated: only a result that is an Error is
    // reported, and a returned promise is not followed.
    if (!engine) {
        const QJSValue result = onSelect.call();
        if (result.isError())
            emit failed(failureText(result));
        return;
    }
    const QJSValue invoke = engine->evaluate(QString::fromLatin1(kInvoke));
    const QJSValue report = engine->newQObject(this).property(QStringLiteral("reportFailure"));
    invoke.call({onSelect, report});
}

QString ActionRunner::failureText(const QJSValue &error)
{
    QString message;
    if (error.isString())
        message = error.toString();
    else if (error.isObject() && error.property(QStringLiteral("message")).isString())
        message = error.property(QStringLiteral("message")).toString();
    // Trimming serves the test only: "  " gives the fixed sentence, while " x " is returned with
    // its spaces.
    if (message.trimmed().isEmpty())
        return QStringLiteral("Não foi possível concluir. Tente novamente.");
    return message;
}

void ActionRunner::reportFailure(const QJSValue &error)
{
    emit failed(failureText(error));
}
