#pragma once

#include <QString>

// The start-up failure message: a system message box where the platform has one without extra
// libraries (Windows), otherwise the standard error output.
void showFatalError(const QString &message);
