/*
 * Reports a fatal message on standard error, on Windows after a message box that waits for the
 * user.
 */
#include <QtGlobal>

#include "SystemDialogs.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

void showFatalError(const QString &message)
{
#ifdef Q_OS_WIN
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(message.utf16()), L"VESKAR",
                MB_OK | MB_ICONERROR);
#endif
    std::fprintf(stderr, "VESKAR: %s\n", message.toLocal8Bit().constData());
}
