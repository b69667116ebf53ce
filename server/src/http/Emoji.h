#pragma once

#include <QString>

namespace emoji {

// True for one short emoji text: at most a few code points, every one of them an emoji or an
// emoji component (variation selector, zero-width joiner, skin tone, keycap, tag), with at least
// one pictograph. Keeps reactions from carrying arbitrary text.
bool isShortEmoji(const QString &text);

// A code point that is a pictograph on its own.
bool isPictograph(char32_t c);

} // namespace emoji
