#pragma once

#include <QList>
#include <QStringList>

// Numbered schema steps: entry N-1 brings the schema from version N-1 to N (PRAGMA
// user_version). Steps are only ever appended, never edited once released.
const QList<QStringList> &migrations();
