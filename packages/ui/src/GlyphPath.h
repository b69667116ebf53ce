#pragma once

#include <QPainterPath>
#include <QStringView>
#include <optional>

// Reads SVG path data (M L H V C S Q T A Z, absolute and relative) into a QPainterPath. Answers
// nothing for text that is not well-formed path data.
std::optional<QPainterPath> parseGlyphPath(QStringView data);
