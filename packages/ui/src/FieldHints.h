#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The input-method hints of the kinds of form field, for `inputMethodHints` of a field. A single
// named value, unlike a combination of Qt's flags, is resolved when the view is compiled.
namespace FieldHints {
Q_NAMESPACE
QML_ELEMENT

enum Kind {
    Text = Qt::ImhNone,
    Email = Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase,
    Name = Qt::ImhNoAutoUppercase,
    Code = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase,
};
Q_ENUM_NS(Kind)
} // namespace FieldHints
