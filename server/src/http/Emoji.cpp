/*
 * Decides whether a text is acceptable as one short emoji. The text is split into code points, and
 * each must be a pictograph from the range table or a component that joins or modifies one; at
 * least one pictograph is required.
 */
#include "http/Emoji.h"

#include <QList>

namespace emoji {

namespace {

constexpr int kMaxCodePoints = 16;

struct Range
{
    // Both ends are inclusive; a single code point has first equal to last.
    char32_t first;
    char32_t last;
};

// Code points that are pictographs on their own (emoji presentation or text default).
constexpr Range kPictographs[] = {
    {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x203C, 0x203C}, {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139}, {0x2194, 0x2199}, {0x21A9, 0x21AA}, {0x231A, 0x231B},   {0x2328, 0x2328},
    {0x23CF, 0x23CF}, {0x23E9, 0x23F3}, {0x23F8, 0x23FA}, {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6}, {0x25C0, 0x25C0}, {0x25FB, 0x25FE}, {0x2600, 0x27BF},   {0x2934, 0x2935},
    {0x2B05, 0x2B07}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},   {0x3030, 0x3030},
    {0x303D, 0x303D}, {0x3297, 0x3297}, {0x3299, 0x3299}, {0x1F000, 0x1FAFF},
};

bool inRanges(char32_t c)
{
    for (const Range &range : kPictographs)
        if (c >= range.first && c <= range.last)
            return true;
    return false;
}

} // namespace

bool isPictograph(char32_t c)
{
    return inRanges(c);
}

namespace {

bool isComponent(char32_t c)
{
    return c == 0x200D                        // zero-width joiner
           || c == 0xFE0E || c == 0xFE0F      // variation selectors
           || c == 0x20E3                     // combining keycap
           || (c >= 0xE0020 && c <= 0xE007F); // tags (subdivision flags)
}

bool isKeycapBase(char32_t c)
{
    return (c >= '0' && c <= '9') || c == '#' || c == '*';
}

} // namespace

bool isShortEmoji(const QString &text)
{
    // UCS-4 makes a surrogate pair count once towards the limit of 16.
    const QList<uint> codePoints = text.toUcs4();
    if (codePoints.isEmpty() || codePoints.size() > kMaxCodePoints)
        return false;
    // Digits, # and * count only when a combining keycap occurs somewhere in the text: 0x31 0xFE0F
    // 0x20E3 passes, a plain "1" does not.
    const bool keycap = codePoints.contains(0x20E3);
    bool pictograph = false;
    for (const uint value : codePoints) {
        const auto c = char32_t(value);
        if (inRanges(c) || (keycap && isKeycapBase(c)))
            pictograph = true;
        else if (!isComponent(c))
            return false;
    }
    // Still false for a text of components alone, such as a lone joiner.
    return pictograph;
}

} // namespace emoji
