/*
 * Decides from a message and the user's context whether to alert, without playing or showing
 * anything itself. Early returns hand back the default MessageAlert, in which tone and notify are
 * both false. Past them, tone and notification are set independently, so either can occur alone.
 */
#include "MessageAlerts.h"

#include "api/Records.h"

#include <QLocale>

namespace {
using records::field;
} // namespace

bool mentions(const QString &content, const QString &username)
{
    if (username.isEmpty())
        return false;
    const QLocale locale;
    return locale.toLower(content).contains(QLatin1Char('@') + locale.toLower(username));
}

MessageAlert alertFor(const QJsonObject &message, const AlertContext &context)
{
    MessageAlert alert;
    const QString selfId = field(context.self, "id");
    // These three conditions silence the message whatever the preferences say: the user wrote it,
    // the window is visible, or the status is "dnd".
    if (field(message, "authorId") == selfId || !context.windowHidden
        || field(context.self, "status") == QLatin1String("dnd"))
        return alert;

    const Preferences &p = context.preferences;
    const QString content = field(message, "content");
    const bool mentioned = mentions(content, field(context.self, "username"));
    // Modes other than "all" and "mentions" leave this false, so an unknown value means no alert.
    const bool alerts = p.notificationMode == QLatin1String("all")
        || (p.notificationMode == QLatin1String("mentions") && mentioned);
    if (!alerts)
        return alert;

    alert.tone = p.messageSounds;
    // Clamped to the range MessageAlert promises: 130 becomes 100 and -5 becomes 0.
    alert.volume = qBound(0, p.notificationVolume, 100);
    alert.notify = p.desktopNotifications && context.notificationsGranted;
    if (alert.notify) {
        const QJsonObject author = message.value(QLatin1String("author")).toObject();
        alert.title = field(author, "displayName");
        if (alert.title.isEmpty())
            alert.title = field(author, "username");
        if (alert.title.isEmpty())
            alert.title = QStringLiteral("VESKAR");
        alert.body = content;
    }
    return alert;
}
