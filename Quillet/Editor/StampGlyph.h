#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

// The glyphs a stamp can show: three classic ones, then twelve emoji. The raw value is the case
// name ("check", "thumbsUp"), which is how a stamp saves its glyph.
enum class StampGlyph {
    check,
    cross,
    question,
    thumbsUp,
    thumbsDown,
    heart,
    fire,
    star,
    laugh,
    wow,
    party,
    warning,
    target,
    lightbulb,
    hundred,
};

// Every glyph in order: the stamp options grid shows them like this.
inline constexpr std::array<StampGlyph, 15> allStampGlyphs {
    StampGlyph::check,
    StampGlyph::cross,
    StampGlyph::question,
    StampGlyph::thumbsUp,
    StampGlyph::thumbsDown,
    StampGlyph::heart,
    StampGlyph::fire,
    StampGlyph::star,
    StampGlyph::laugh,
    StampGlyph::wow,
    StampGlyph::party,
    StampGlyph::warning,
    StampGlyph::target,
    StampGlyph::lightbulb,
    StampGlyph::hundred,
};

QString rawValue(StampGlyph glyph);
// Exact and case-sensitive; any other text gives no glyph.
std::optional<StampGlyph> stampGlyphFromRawValue(QStringView text);

// The text a stamp draws (the heart and the warning sign carry U+FE0F).
QString displayString(StampGlyph glyph);
// False for the three classic glyphs, true for the emoji.
bool isEmoji(StampGlyph glyph);
// The glyph the M key steps to: check → cross → question → check; every emoji goes to check, so
// the key never steps into the emoji.
StampGlyph next(StampGlyph glyph);

inline size_t qHash(StampGlyph glyph, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(glyph), seed);
}
