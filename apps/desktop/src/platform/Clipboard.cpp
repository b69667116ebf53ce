/*
 * Copies text to the system clipboard and returns an empty string on success or a message
 * explaining the failure.
 */
#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

QString Clipboard::unavailableText()
{
    return QStringLiteral("A cópia não está disponível nesta conexão. Abra o app ou use HTTPS.");
}

QString Clipboard::failedText()
{
    return QStringLiteral(
        "Não foi possível copiar. Verifique a permissão da área de transferência.");
}

QString Clipboard::copy(const QString &text)
{
    // The clipboard belongs to the GUI application; under a plain QCoreApplication, or with no
    // application object, the cast yields null.
    QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::clipboard()
        : nullptr;
    if (!clipboard)
        return unavailableText();
    clipboard->setText(text);
    // The system may refuse the text silently: what is there now tells.
    return clipboard->text() == text ? QString() : failedText();
}
